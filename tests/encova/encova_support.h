// Helpers of the encoder tests: feed PCM through libencova.so the way the
// recording controller does and decode the result with mpg123.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace karivo::test {

struct EncodeRun {
    std::vector<std::uint8_t> mp3;  // everything encovacode (and encovaend) returned
    int calls = 0;
    int max_call_bytes = 0;
    bool every_output_starts_with_sync = true;
};

// Encodes interleaved PCM in 4096-byte blocks, each split into calls of
// frame_samples values and one shorter tail call, as the recording path does.
// With flush, encovaend is then called until it returns 0.
EncodeRun encode_blocks(const std::vector<std::int16_t>& pcm, int frame_samples, bool flush);

// Decodes an MP3 file with mpg123 into interleaved 16-bit samples; sets rate and
// channels from the WAV header. Returns false when mpg123 fails.
bool mpg123_decode(const std::string& mp3_path, std::vector<std::int16_t>* samples, int* rate_hz,
                   int* channels);

// Copies the file at `path` into the test's working folder (the build folder of
// these tests) when the running test has failed by the time it goes out of scope,
// so the encoded output can be examined.
class KeepOnFailure {
public:
    explicit KeepOnFailure(std::string path) : path_(std::move(path)) {}
    ~KeepOnFailure();
    KeepOnFailure(const KeepOnFailure&) = delete;
    KeepOnFailure& operator=(const KeepOnFailure&) = delete;

private:
    std::string path_;
};

// Interleaved stereo with a different tone on each channel.
std::vector<std::int16_t> two_tones(double left_hz, double right_hz, double seconds, int rate_hz);

}  // namespace karivo::test
