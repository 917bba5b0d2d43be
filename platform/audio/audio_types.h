// Formats, buffers and results shared by every audio device kind.
#pragma once

#include <cstdint>
#include <string>

namespace karivo {

// 16-bit interleaved PCM is what the program uses; other bit depths are refused by
// the backends with AudioResult::kBadFormat.
struct PcmFormat {
    int rate_hz = 0;
    int channels = 0;
    int bits = 16;

    int block_align() const { return channels * bits / 8; }
    int bytes_per_second() const { return rate_hz * block_align(); }
};

// Outcome of a device call. Zero is never a valid result.
enum class AudioResult {
    kInvalid = 0,
    kOk,
    kBadFormat,    // the backend cannot serve this format
    kNoDevice,     // no such device, or the server does not answer
    kNotOpen,      // call on a closed device
    kDeviceError,  // the device or its server failed while running
};

const char* audio_result_text(AudioResult r);

// One buffer of a wave device, the counterpart of a wave header. The caller owns
// both the header and `data`; the device only borrows them between add/write and
// the notice that returns them.
struct WaveBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t buffer_bytes = 0;    // capacity (capture) or bytes to play (playback)
    std::uint32_t bytes_recorded = 0;  // capture: bytes the device filled; 0 after a reset
    std::uintptr_t user = 0;           // free for the owner
    bool queued = false;               // true while the device holds the buffer
};

}  // namespace karivo
