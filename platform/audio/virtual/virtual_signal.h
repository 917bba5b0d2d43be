// What the virtual capture device records: a WAV file converted to the opened
// format and played in a loop, or a built-in tone with a little noise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_types.h"

namespace karivo {

// Reads a RIFF/WAVE file (PCM 8/16/24/32-bit or 32-bit float, plain or extensible)
// and converts it to 16-bit interleaved samples of `format` (channels mixed down or
// spread, rate changed by linear interpolation). Same rate and channel count keep
// 16-bit samples unchanged. Returns false (with *error set) for an unreadable or
// unsupported file or one without samples. Not real-time: call at open.
bool load_wav_as(const std::string& path, const PcmFormat& format,
                 std::vector<std::int16_t>* samples_out, std::string* error);
// The same for a WAV file already in memory (`name` only labels errors).
bool parse_wav_as(const std::uint8_t* file, std::size_t file_bytes, const std::string& name,
                  const PcmFormat& format, std::vector<std::int16_t>* samples_out,
                  std::string* error);

// An endless source of interleaved 16-bit frames in one format.
class VirtualSignal {
public:
    // Loops `samples` (whole frames of `channels` values); empty means the tone.
    VirtualSignal(const PcmFormat& format, std::vector<std::int16_t> samples);

    // Fills `bytes` bytes (a multiple of the block align) with the next frames.
    void fill(std::uint8_t* out, std::uint32_t bytes);

    static constexpr double kToneHz = 440.0;
    static constexpr double kToneAmplitude = 8000.0;
    static constexpr int kNoiseAmplitude = 200;

private:
    std::int16_t next_tone_sample();

    PcmFormat format_;
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;  // next sample index in samples_
    std::uint64_t tone_frame_ = 0;
    int tone_channel_ = 0;
    std::int16_t tone_value_ = 0;
    std::uint32_t noise_state_ = 0x12345678u;
};

}  // namespace karivo
