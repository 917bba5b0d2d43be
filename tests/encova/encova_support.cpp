/*
 * Feeds PCM through the encoder's C entry points in the same pattern as the recording path and
 * collects what they return into an EncodeRun. It also decodes MP3 files with the external mpg123
 * tool, keeps a failed test's output and builds a two-tone stereo signal. encode_blocks reuses one
 * output buffer for every encovacode and encovaend call, so take must read each result before the
 * next call overwrites it.
 */
#include "tests/encova/encova_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "libs/encova/encova.h"
#include "tests/support/test_env.h"

namespace karivo::test {

namespace {

// Every call is counted, including those returning zero or a negative count, but bytes, the
// largest size and the sync check are recorded only for positive counts.
void take(EncodeRun& run, const unsigned char* out, int n) {
    ++run.calls;
    if (n < 1) return;
    run.max_call_bytes = std::max(run.max_call_bytes, n);
    if (out[0] != 0xFF) run.every_output_starts_with_sync = false;
    run.mp3.insert(run.mp3.end(), out, out + n);
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian. The top byte is widened to 32 bits before shifting, so a byte of 0x80 or more
    // is not shifted into the sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace

EncodeRun encode_blocks(const std::vector<std::int16_t>& pcm, int frame_samples, bool flush) {
    EncodeRun run;
    // The 16 bytes past 8192 are filled with 0xA5 as a guard, and the check after the loop flags
    // any call that wrote beyond 8192 bytes.
    std::vector<unsigned char> out(8192 + 16, 0xA5);
    std::vector<short> staging(frame_samples);
    const std::size_t block_values = 4096 / 2;
    for (std::size_t block = 0; block < pcm.size(); block += block_values) {
        // Each block holds 2048 values (4096 bytes). With frame_samples 1152 it goes out as one
        // call of 1152 values and one of 896.
        std::size_t left = std::min(block_values, pcm.size() - block);
        const std::int16_t* p = pcm.data() + block;
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, frame_samples);
            std::memcpy(staging.data(), p, n * 2);
            take(run, out.data(), encovacode(staging.data(), int(n), out.data()));
            p += n;
            left -= n;
        }
    }
    if (flush) {
        // The guard caps the flush at 100 calls if encovaend keeps returning bytes.
        for (int guard = 0; guard < 100; ++guard) {
            const int n = encovaend(out.data());
            take(run, out.data(), n);
            if (n <= 0) break;
        }
    }
    for (std::size_t i = 8192; i < out.size(); ++i)
        if (out[i] != 0xA5) run.every_output_starts_with_sync = false;  // overrun
    return run;
}

bool mpg123_decode(const std::string& mp3_path, std::vector<std::int16_t>* samples, int* rate_hz,
                   int* channels) {
    const std::string wav = mp3_path + ".wav";
    if (run_command("mpg123 -q -w '" + wav + "' '" + mp3_path + "' 2>/dev/null") != 0) return false;
    const auto bytes = read_file(wav);
    // Channels and rate are read at offsets 22 and 24 of a 44-byte WAV header.
    if (bytes.size() < 44) return false;
    *channels = bytes[22] | (bytes[23] << 8);
    *rate_hz = int(le32(bytes, 24));
    *samples = read_pcm16(wav);
    return true;
}

KeepOnFailure::~KeepOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // A slash in the test name would otherwise turn the kept file name into a subfolder path.
    for (char& ch : name)
        if (ch == '/') ch = '_';
    const std::string kept = "failed-" + name + ".mp3";
    write_file(kept, read_file(path_));
    std::fprintf(stderr, "encoded output kept as %s\n", kept.c_str());
}

std::vector<std::int16_t> two_tones(double left_hz, double right_hz, double seconds, int rate_hz) {
    // 0.5 s at 44100 Hz gives 22050 frames, which is 44100 interleaved values.
    const std::size_t frames = std::size_t(seconds * rate_hz);
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate_hz;
        s[2 * i] = std::int16_t(10000 * std::sin(2 * std::numbers::pi * left_hz * t));
        s[2 * i + 1] = std::int16_t(10000 * std::sin(2 * std::numbers::pi * right_hz * t));
    }
    return s;
}

}  // namespace karivo::test
