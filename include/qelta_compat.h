/* qelta_compat.h: exports without behaviour, kept so that host programs built against them load.
 * qelta.h includes this header at its end; a host never needs to include it itself.
 *
 * fn* return 42 (caller-cleans convention); n* read 0 and nothing in the library touches them;
 * the classes have a constructor and an assignment that do nothing. */
#ifndef QELTA_COMPAT_H
#define QELTA_COMPAT_H

#include "qelta.h"

#ifdef __cplusplus
extern "C" {
#endif

QELTA_API int fnTKB3(void);
QELTA_API int fnQELTA(void);
QELTA_API int fnZWL3(void);
QELTA_API int fnDLM(void);
QELTA_API int fnLOV7000(void);
QELTA_API int fnLOV7TIR(void);
QELTA_API extern int nTKB3;
QELTA_API extern int nQELTA;
QELTA_API extern int nZWL3;
QELTA_API extern int nDLM;
QELTA_API extern int nLOV7000;
QELTA_API extern int nLOV7TIR;

#ifdef __cplusplus
} /* extern "C" */

#define QELTA_PLACEHOLDER_CLASS(Name) \
  class QELTA_API Name {              \
   public:                            \
    Name();                           \
    Name& operator=(const Name&);     \
  }
QELTA_PLACEHOLDER_CLASS(CTKB3);
QELTA_PLACEHOLDER_CLASS(CQELTA);
QELTA_PLACEHOLDER_CLASS(CZWL3);
QELTA_PLACEHOLDER_CLASS(CDLM);
QELTA_PLACEHOLDER_CLASS(CLOV7000);
QELTA_PLACEHOLDER_CLASS(CLOV7TIR);
#undef QELTA_PLACEHOLDER_CLASS
#endif /* __cplusplus */

#endif /* QELTA_COMPAT_H */
