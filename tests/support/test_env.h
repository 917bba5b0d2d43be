// Helpers every test program shares: a private temporary folder per test
// program, the shared test data folder, and running outside tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karivo::test {

// The temporary folder this test program made at start (KARIVO_HOME, HOME and the
// XDG folders point into it), ending with '/'.
const std::string& temp_root();
// A fresh empty folder below temp_root(), ending with '/'.
std::string fresh_dir(const std::string& label);

// ../shared/testdata (or $KARIVO_TESTDATA); "" when absent. Tests that need it call
// GTEST_SKIP() with a message when this is empty.
std::string testdata_dir();
// The folder holding the built programs and shared libraries.
std::string bin_dir();

// Runs a shell command; returns its exit status and fills out with stdout (if given).
int run_command(const std::string& command, std::string* out = nullptr);
bool have_tool(const std::string& tool);  // found on PATH

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);

// 16-bit little-endian samples of a raw PCM or WAV file (the WAV header is skipped
// by finding its "data" chunk).
std::vector<std::int16_t> read_pcm16(const std::string& path);
// Writes a plain 16-bit PCM WAV file.
void write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate_hz,
               int channels);
// A sine tone, interleaved over channels, amplitude in sample units.
std::vector<std::int16_t> make_tone(double freq_hz, double seconds, int rate_hz, int channels,
                                    double amplitude = 12000.0);
// The strongest frequency of one channel of interleaved samples (Goertzel scan in 1 Hz
// steps between lo_hz and hi_hz).
double dominant_frequency(const std::vector<std::int16_t>& samples, int rate_hz, int channels,
                          int channel, double lo_hz, double hi_hz);

}  // namespace karivo::test
