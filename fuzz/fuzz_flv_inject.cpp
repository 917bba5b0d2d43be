// Feeds arbitrary bytes to the FLV metadata injector as its input file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "output/flv_inject.h"

namespace {

// Plain buffers, so the exit handler can still use them after static objects are gone.
char g_in[64];
char g_out[64];

void remove_scratch() {
    unlink(g_in);
    unlink(g_out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int pid = static_cast<int>(getpid());
    std::snprintf(g_in, sizeof g_in, "/tmp/fuzz_flv_inject_%d.dat", pid);
    std::snprintf(g_out, sizeof g_out, "/tmp/fuzz_flv_inject_%d.flv", pid);
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(g_in, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    karivo::flv_inject_metadata(g_in, g_out);
    return 0;
}
