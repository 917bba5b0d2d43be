// Helpers of the mix-engine tests: MP3 inputs made by sox and lame, outputs read by
// mpg123 and sox, tone measurement, and a request with test settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_thread_session.h"

namespace karivo::test {

// True when sox, lame and mpg123 are on PATH (the tests skip otherwise).
bool have_mix_tools();

// An MP3 of a sine tone (amplitude 0.4 of full scale) made by sox and lame (CBR).
std::string make_tone_mp3(const std::string& dir, const std::string& name, double freq_hz,
                          double seconds, int rate_hz, int channels, int kbps = 128);

// Interleaved samples of any output: WAV read directly, MP3 decoded by mpg123,
// with its format.
struct DecodedAudio {
    std::vector<std::int16_t> samples;
    int rate_hz = 0;
    int channels = 0;
    double seconds() const;
};
bool decode_output(const std::string& path, DecodedAudio* out);

// Goertzel power (mean square amplitude, full scale 1.0) of freq_hz on one channel
// between from_s and to_s.
double tone_level(const DecodedAudio& audio, int channel, double freq_hz, double from_s,
                  double to_s);

// A request writing into a fresh folder: 44100 Hz stereo, CBR 128, given type.
MixRequest test_request(int operation, bool write_output, int output_type,
                        const std::vector<std::string>& files);

// Files in a folder (names only).
std::vector<std::string> list_dir(const std::string& dir);

// Sets the virtual device's environment for the next operation.
void set_virtual_env(double speed, const std::string& input_wav = "", const std::string& fail = "");

}  // namespace karivo::test
