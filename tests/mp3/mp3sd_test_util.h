// Helpers of the Mp3Sd tests: run a whole byte stream through the decoder and compare
// PCM with a reference.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mp3/mp3sd.h"

namespace karivo::mp3sd_test {

struct StreamDecode {
    std::vector<std::int16_t> pcm;
    std::map<std::uint32_t, int> status_counts;  // every status mp3sd_decode returned
    int channels = 0;
    int sample_rate_hz = 0;
};

// Feeds `bytes` in pieces of `piece_bytes` and decodes everything; stops when the input
// is used up and the decoder wants more. Fails the calling test on an unexpected status.
StreamDecode decode_stream(const std::vector<std::uint8_t>& bytes, int piece_bytes = 4096);

struct PcmDifference {
    std::size_t compared = 0;  // samples of the common prefix
    int max_abs = 0;
    double rms = 0.0;
};
PcmDifference compare_pcm(const std::vector<std::int16_t>& actual,
                          const std::vector<std::int16_t>& reference);

// Encodes interleaved 16-bit PCM with the lame program (extra arguments such as "-b 64
// -t"); empty when lame is missing or fails.
std::vector<std::uint8_t> encode_with_lame(const std::vector<std::int16_t>& pcm, int rate_hz,
                                           int channels, const std::string& lame_args);

// Offsets of consecutive Layer III frames from `first` (by the frame-length rule).
std::vector<std::size_t> layer3_frame_offsets(const std::vector<std::uint8_t>& bytes,
                                              std::size_t first = 0);

// A test signal with content across the band: a few tones and some noise.
std::vector<std::int16_t> make_music(double seconds, int rate_hz, int channels);

// Writes PCM beside the test log (for a failing comparison) and returns the path.
std::string save_pcm_for_review(const std::string& name, const std::vector<std::int16_t>& pcm);

}  // namespace karivo::mp3sd_test
