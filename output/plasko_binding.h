// Binding of libplasko.so, the library that supplies the player stub of packed EXE outputs:
// loaded by file name from the program's folder, its three functions looked up by name.
#pragma once

#include <string>

#include "output/exe_writer.h"

namespace karivo {

constexpr const char* kPlaskoFileName = "libplasko.so";

// The exports as they are declared in libplasko.so.
using PlaskoWriteExeDataFn = int (*)(int fd);
using PlaskoWriteExeFileFn = int (*)(const char* path);

// Loads the library and looks up zorv_writeexedata, zorv_writeexefile and zorv_getexedata
// in that order. Returns 0, -1 (library missing: "load libplasko.so error") or -2, -3, -4
// (a function missing: "load proc error"); the message goes to *message. Binding twice
// keeps the first binding. UI thread at start-up (or the first EXE output).
int plasko_bind(std::string* message);

// The stub source of the bound library, or nullptr when it is not bound. Any thread.
ExeStubPieceFn plasko_stub_source();

// Forgets the binding and unloads the library. No EXE output may be open.
void plasko_unbind();

}  // namespace karivo
