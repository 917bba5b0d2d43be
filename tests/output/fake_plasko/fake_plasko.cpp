// A libplasko.so that exports only the first function the binding looks up, so the
// binding's report of a missing function can be tested.
extern "C" __attribute__((visibility("default"))) int zorv_writeexedata(int fd) { return fd; }
