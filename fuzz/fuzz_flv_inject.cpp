// Feeds arbitrary bytes to the FLV metadata injector as its input file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/flv_inject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string in = "/tmp/fuzz_flv_inject_" + std::to_string(getpid()) + ".dat";
    static const std::string out = "/tmp/fuzz_flv_inject_" + std::to_string(getpid()) + ".flv";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    karivo::flv_inject_metadata(in.c_str(), out.c_str());
    return 0;
}
