/* A stand-in libencova.so for the binding tests: every export except the one
   named by the LEAVE_OUT_* definition. The functions are never called. */
#define EXPORT __attribute__((visibility("default")))

#ifndef LEAVE_OUT_encovainit_new
EXPORT int encovainit_new(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encovainit_abr
EXPORT int encovainit_abr(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encovainit_vbr
EXPORT int encovainit_vbr(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encovacode
EXPORT int encovacode(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encovaend
EXPORT int encovaend(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encova_vbrheader
EXPORT int encova_vbrheader(void) { return 0; }
#endif
#ifndef LEAVE_OUT_encova_set_tag
EXPORT void encova_set_tag(void) {}
#endif
