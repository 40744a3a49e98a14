// Exports without behaviour: they exist so that hosts built against them load.
#include "qelta.h"

#define QELTA_PLACEHOLDER(Class, fn, n)                   \
  Class::Class() = default;                               \
  Class& Class::operator=(const Class&) { return *this; } \
  extern "C" QELTA_API int fn(void) { return 42; }        \
  QELTA_API int n = 0;

QELTA_PLACEHOLDER(CTKB3, fnTKB3, nTKB3)
QELTA_PLACEHOLDER(CQELTA, fnQELTA, nQELTA)
QELTA_PLACEHOLDER(CZWL3, fnZWL3, nZWL3)
QELTA_PLACEHOLDER(CDLM, fnDLM, nDLM)
QELTA_PLACEHOLDER(CLOV7000, fnLOV7000, nLOV7000)
QELTA_PLACEHOLDER(CLOV7TIR, fnLOV7TIR, nLOV7TIR)
