// Random bytes in random pieces through the Mp3Sd decoder: feed, decode, and now and then
// a small output buffer or a reset. The first bytes choose the options and piece sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp3/mp3sd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first byte picks the options: its value mod 3 for downsample, bit 2 for eight_bit and
    // bit 3 for mono; bytes 1 and 2 seed the generator.
    const int downsample = data[0] % 3;
    const int eight_bit = (data[0] >> 2) & 1;
    const int mono = (data[0] >> 3) & 1;
    std::uint32_t seed = data[1] | (static_cast<std::uint32_t>(data[2]) << 8);
    data += 3;
    size -= 3;
    karivo::Mp3SdHandle* h = nullptr;
    if (karivo::mp3sd_open(&h, downsample, eight_bit, mono, 1) != karivo::Mp3SdStatus::ok) return 0;
    std::vector<std::uint8_t> pcm(4608);
    std::size_t pos = 0;
    for (int round = 0; round < 100000; ++round) {
        // A linear congruential step; the piece size taken from its upper bits runs 1..3000 bytes.
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = 1 + (seed >> 16) % 3000;
        if (pos < size) {
            const std::size_t n = piece < size - pos ? piece : size - pos;
            int accepted = 0;
            karivo::mp3sd_feed(h, data + pos, static_cast<int>(n), &accepted);
            // Only accepted bytes advance pos, so what the decoder refused is offered again next
            // round.
            pos += static_cast<std::size_t>(accepted);
        }
        int stalled = 0;
        for (;;) {
            seed = seed * 1103515245u + 12345u;
            // About one decode call in 16 gets a capacity under 4608, possibly 0, to reach the
            // too-small path.
            const int capacity =
                (seed >> 20) % 16 == 0 ? static_cast<int>((seed >> 8) % 4608) : 4608;
            int written = 0;
            const karivo::Mp3SdStatus st = karivo::mp3sd_decode(h, pcm.data(), capacity, &written);
            // A count outside 0..capacity stops the run as a crash.
            if (written < 0 || written > capacity) __builtin_trap();
            if (karivo::mp3sd_output_valid(st) || st == karivo::Mp3SdStatus::sync_lost) continue;
            // A too-small buffer is retried at most twice more, each time with a freshly drawn
            // capacity.
            if (st == karivo::Mp3SdStatus::buffer_too_small && ++stalled < 3) continue;
            break;
        }
        // A top byte of 7 resets the decoder mid-stream in roughly one round in 256.
        if ((seed >> 24) == 7) karivo::mp3sd_reset(h);
        if (pos >= size) break;
    }
    karivo::mp3sd_close(h);
    return 0;
}
