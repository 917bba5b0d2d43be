// Decodes the MP3 bytes of a packed EXE output and plays them on the audio backend.
#pragma once

#include <cstdint>
#include <vector>

namespace karivo {

enum class ExePlayResult {
    kInvalid = 0,
    kOk,
    kNoFrames,  // no decodable MP3 frame in the audio
    kNoDevice,  // no audio backend, or the playback device refused the format
    kDeviceError,
};

struct ExePlayStats {
    std::uint64_t frames = 0;
    std::uint64_t pcm_bytes = 0;
    int sample_rate = 0;
    int channels = 0;
};

// Seconds of audio in `mp3` by its frame headers (0 when there is no frame).
double exe_mp3_duration_s(const std::vector<std::uint8_t>& mp3);

// Decodes `mp3` with the Mp3Sd Layer III decoder and plays it to the end; blocks until the device
// has played it. Main thread.
ExePlayResult exe_play_mp3(const std::vector<std::uint8_t>& mp3, ExePlayStats* stats);

}  // namespace karivo
