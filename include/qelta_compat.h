/** @file qelta_compat.h
 * @brief Exports without behaviour, kept so that host programs built against them load.
 *
 * qelta.h includes this header at its end; a host never needs to include it itself.
 *
 * @defgroup qelta_placeholders Placeholders
 * Exports without behaviour, kept so that host programs built against them load: fn* return 42
 * (caller-cleans convention); n* read 0 and nothing in the library touches them; the classes
 * have a constructor and an assignment that do nothing. Safe from any thread.
 * @{ */
#ifndef QELTA_COMPAT_H
#define QELTA_COMPAT_H

#include "qelta.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Does nothing. @return 42, always. */
QELTA_API int fnTKB3(void);
/** Does nothing. @return 42, always. */
QELTA_API int fnQELTA(void);
/** Does nothing. @return 42, always. */
QELTA_API int fnZWL3(void);
/** Does nothing. @return 42, always. */
QELTA_API int fnDLM(void);
/** Does nothing. @return 42, always. */
QELTA_API int fnLOV7000(void);
/** Does nothing. @return 42, always. */
QELTA_API int fnLOV7TIR(void);
QELTA_API extern int nTKB3;    /**< reads 0; nothing in the library touches it */
QELTA_API extern int nQELTA;   /**< reads 0; nothing in the library touches it */
QELTA_API extern int nZWL3;    /**< reads 0; nothing in the library touches it */
QELTA_API extern int nDLM;     /**< reads 0; nothing in the library touches it */
QELTA_API extern int nLOV7000; /**< reads 0; nothing in the library touches it */
QELTA_API extern int nLOV7TIR; /**< reads 0; nothing in the library touches it */

#ifdef __cplusplus
} /* extern "C" */

/** Declares one placeholder class: a constructor and an assignment that do nothing (undefined
 * again below). */
#define QELTA_PLACEHOLDER_CLASS(Name) \
  class QELTA_API Name {              \
   public:                            \
    Name();                           \
    Name& operator=(const Name&);     \
  }
/** The placeholder class CTKB3. */
QELTA_PLACEHOLDER_CLASS(CTKB3);
/** The placeholder class CQELTA. */
QELTA_PLACEHOLDER_CLASS(CQELTA);
/** The placeholder class CZWL3. */
QELTA_PLACEHOLDER_CLASS(CZWL3);
/** The placeholder class CDLM. */
QELTA_PLACEHOLDER_CLASS(CDLM);
/** The placeholder class CLOV7000. */
QELTA_PLACEHOLDER_CLASS(CLOV7000);
/** The placeholder class CLOV7TIR. */
QELTA_PLACEHOLDER_CLASS(CLOV7TIR);
#undef QELTA_PLACEHOLDER_CLASS
#endif /* __cplusplus */

/** @} */

#endif /* QELTA_COMPAT_H */
