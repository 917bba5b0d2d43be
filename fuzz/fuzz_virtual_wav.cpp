// The virtual device's WAV input reader on arbitrary bytes, converted to a format
// chosen by the first two bytes (rate and channels), so every conversion path runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/virtual/virtual_signal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
    karivo::PcmFormat format{kRates[data[0] % 6], 1 + data[1] % 2, 16};
    std::vector<std::int16_t> samples;
    std::string error;
    if (karivo::parse_wav_as(data + 2, size - 2, "fuzz", format, &samples, &error)) {
        // Whole frames of the asked channel count, and the signal loops over them.
        if (samples.empty() || samples.size() % std::size_t(format.channels) != 0) __builtin_trap();
        karivo::VirtualSignal signal(format, std::move(samples));
        std::uint8_t block[4096];
        signal.fill(block, sizeof block - sizeof block % std::size_t(format.block_align()));
    }
    return 0;
}
