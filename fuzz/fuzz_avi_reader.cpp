// Feeds arbitrary bytes to the AVI reader as a file, with and without rebuilding the
// index, and reads every audio chunk it lists.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/avi_file.h"

namespace {

std::string scratch_path() {
    static const std::string path = "/tmp/fuzz_avi_reader_" + std::to_string(getpid()) + ".avi";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (bool get_index : {false, true}) {
        karivo::AviFile* avi = karivo::avi_open(path.c_str(), get_index);
        if (!avi) continue;
        std::vector<std::uint8_t> chunk;
        for (long i = 0; i < avi->audio_chunks && i < 64; ++i)
            karivo::avi_read_audio_chunk(avi, i, &chunk);
        karivo::avi_close(avi);
    }
    return 0;
}
