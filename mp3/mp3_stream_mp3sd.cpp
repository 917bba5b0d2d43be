#include "mp3/mp3_stream_mp3sd.h"

#include "mp3/mp3sd.h"

namespace karivo {

Mp3SdHandle* mp3_stream_mp3sd_open() {
    Mp3SdHandle* handle = nullptr;
    if (mp3sd_open(&handle, 0, 0, 0, 1) != Mp3SdStatus::ok) return nullptr;
    return handle;
}

void mp3_stream_mp3sd_close(Mp3SdHandle* handle) {
    if (handle) mp3sd_close(handle);
}

int mp3sd_decode_run(Mp3SdHandle* handle, const std::uint8_t* bytes, int length, std::uint8_t* out,
                     int capacity, const std::atomic<std::uint8_t>* running) {
    int total = 0, fed = 0;
    for (;;) {
        int accepted = 0;
        if (fed < length) mp3sd_feed(handle, bytes + fed, length - fed, &accepted);
        fed += accepted;
        // Decode every frame the decoder can take from what it holds now; a lost
        // sync resets it and the next call searches again.
        int decoded = 0;
        for (int guard = 0; guard < 256; ++guard) {
            int written = 0;
            const Mp3SdStatus s = mp3sd_decode(handle, out + total, capacity - total, &written);
            if (mp3sd_output_valid(s)) {
                total += written;
                ++decoded;
                continue;
            }
            if (s == Mp3SdStatus::sync_lost) continue;
            break;  // needs more bytes, still searching, or cannot go on
        }
        if (fed >= length) break;
        if (running && running->load(std::memory_order_relaxed) == 0) break;
        // Neither taken nor decoded: the decoder is stuck on this input (a full
        // output buffer, a layer it does not decode); the rest is dropped.
        if (accepted == 0 && decoded == 0) break;
    }
    return total;
}

}  // namespace karivo
