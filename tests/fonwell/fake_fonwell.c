/* A stand-in libfonwell.so for the binding tests: every export except the one
   named by the LEAVE_OUT_* definition. The functions are never called. */
#define EXPORT __attribute__((visibility("default")))

#ifndef LEAVE_OUT_zorvmix_begin
EXPORT void zorvmix_begin(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_close
EXPORT void zorvmix_close(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_init
EXPORT int zorvmix_init(void) { return 0; }
#endif
#ifndef LEAVE_OUT_zorvmix_change
EXPORT int zorvmix_change(void) { return 0; }
#endif
#ifndef LEAVE_OUT_zorvmix_get_dispstatus
EXPORT unsigned char zorvmix_get_dispstatus(void) { return 0; }
#endif
#ifndef LEAVE_OUT_zorvmix_setdisp
EXPORT void zorvmix_setdisp(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_setecho
EXPORT void zorvmix_setecho(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_setiir
EXPORT void zorvmix_setiir(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_setlevel
EXPORT void zorvmix_setlevel(void) {}
#endif
#ifndef LEAVE_OUT_zorvmix_datarefresh
EXPORT void zorvmix_datarefresh(void) {}
#endif
