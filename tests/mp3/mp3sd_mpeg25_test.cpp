// MPEG 2.5 and MPEG-2 streams made by lame, decoded by Mp3Sd and compared with mpg123's
// decoding of the same file.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {
namespace {

// One lame run: the rate and channel count of the generated signal, and the extra lame arguments,
// passed on as they stand.
struct LowRateCase {
    int rate_hz;
    int channels;
    const char* lame_args;
};

class Mp3SdAgainstMpg123 : public ::testing::TestWithParam<LowRateCase> {};

TEST_P(Mp3SdAgainstMpg123, WithinOneLsb) {
    // Both the encoded fixture and the reference decoding come from external programs, so the test
    // skips unless both are on the path.
    if (!karivo::test::have_tool("lame") || !karivo::test::have_tool("mpg123"))
        GTEST_SKIP() << "lame or mpg123 is not installed";
    const LowRateCase& c = GetParam();
    const auto music = make_music(1.5, c.rate_hz, c.channels);
    // Encodes 1.5 s of make_music at the case's rate and channel count.
    const auto mp3 = encode_with_lame(music, c.rate_hz, c.channels, c.lame_args);
    ASSERT_FALSE(mp3.empty());

    const std::string dir = karivo::test::fresh_dir("mpg123");
    karivo::test::write_file(dir + "in.mp3", mp3);
    // With -s, mpg123 writes raw 16-bit samples to stdout, which is redirected into ref.pcm. With
    // --no-gapless it keeps every decoded frame instead of trimming encoder delay and padding. A
    // nonzero exit fails the test.
    ASSERT_EQ(karivo::test::run_command("mpg123 -q --no-gapless -s '" + dir + "in.mp3' > '" + dir +
                                        "ref.pcm' 2>/dev/null"),
              0);
    const auto reference = karivo::test::read_pcm16(dir + "ref.pcm");
    // Fed in 1000-byte pieces, so frames cross feed boundaries.
    const StreamDecode decoded = decode_stream(mp3, 1000);
    EXPECT_EQ(decoded.sample_rate_hz, c.rate_hz);
    EXPECT_EQ(decoded.channels, c.channels);
    ASSERT_FALSE(reference.empty());
    // Both decoders emit every frame from the first, so the outputs align at sample 0.
    const PcmDifference d = compare_pcm(decoded.pcm, reference);
    std::printf("%d Hz, %d ch: %zu samples, max error %d LSB, RMS %.3f LSB\n", c.rate_hz,
                c.channels, d.compared, d.max_abs, d.rms);
    // The reference may run up to 1152 samples past the compared prefix: one 576-sample frame in
    // stereo, or two in mono.
    EXPECT_GE(d.compared + 576 * 2, reference.size());
    EXPECT_LE(d.max_abs, 1);
    // The output is written out only when the 1 LSB bound has failed, named by the rate.
    if (d.max_abs > 1) save_pcm_for_review("mpeg25_" + std::to_string(c.rate_hz), decoded.pcm);
}

INSTANTIATE_TEST_SUITE_P(LowRates, Mp3SdAgainstMpg123,
                         ::testing::Values(LowRateCase{8000, 1, "-t -b 16"},
                                           LowRateCase{11025, 2, "-t -b 32"},
                                           LowRateCase{12000, 2, "-t -b 48 -m j"},
                                           LowRateCase{12000, 1, "-t -V 2"},
                                           LowRateCase{16000, 2, "-t -b 64 -m j"},
                                           LowRateCase{24000, 2, "-t -b 96 -m s"}),
                         [](const auto& info) {
                             // Appending the index keeps the names unique even if two cases share
                             // a rate and channel count.
                             return std::to_string(info.param.rate_hz) + "_" +
                                    std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.index);
                         });

}  // namespace
}  // namespace karivo::mp3sd_test
