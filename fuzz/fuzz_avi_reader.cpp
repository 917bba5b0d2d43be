// Feeds arbitrary bytes to the AVI reader as a file, with and without rebuilding the
// index, and reads every audio chunk it lists.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "output/avi_file.h"

namespace {

// A plain buffer, so the exit handler can still use it after static objects are gone.
char g_path[64];

void remove_scratch() { unlink(g_path); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::snprintf(g_path, sizeof g_path, "/tmp/fuzz_avi_reader_%d.avi", static_cast<int>(getpid()));
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(g_path, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (bool get_index : {false, true}) {
        karivo::AviFile* avi = karivo::avi_open(g_path, get_index);
        if (!avi) continue;
        std::vector<std::uint8_t> chunk;
        for (long i = 0; i < avi->audio_chunks && i < 64; ++i)
            karivo::avi_read_audio_chunk(avi, i, &chunk);
        karivo::avi_close(avi);
    }
    return 0;
}
