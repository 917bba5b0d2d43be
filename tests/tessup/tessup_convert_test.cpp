// Rate and channel conversion of Ctessup: pitch and length kept, output within the
// 6 x n bytes the caller allocates, channel extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "libs/tessup/tessup.h"
#include "tests/support/test_env.h"

namespace {

using karivo::test::dominant_frequency;
using karivo::test::make_tone;

// One conversion to test: the source format, the target format and the block size the source
// arrives in. The ratio passed to pcm_init is out_rate / src_rate.
struct ConvertCase {
    const char* name;
    int src_rate;
    int src_channels;
    int out_rate;
    int out_channels;
    int block_frames;  // source frames per pcm_change call (a decoder's output)
};

class Convert : public ::testing::TestWithParam<ConvertCase> {};

// Streams a 1.5 s 440 Hz tone through the converter in blocks, then flushes it. The test checks
// every returned chunk against the buffer bounds, the total length, how little is held back while
// streaming, and the pitch on each output channel.
TEST_P(Convert, KeepsPitchAndLength) {
    const ConvertCase& c = GetParam();
    const double tone_hz = 440.0;
    const double seconds = 1.5;
    auto src = make_tone(tone_hz, seconds, c.src_rate, c.src_channels, 10000.0);
    // make_tone interleaves the channels, so frames = samples / channels. For example, 1.5 s at
    // 22050 Hz mono is 33075 frames.
    const std::size_t src_frames = src.size() / c.src_channels;

    Ctessup t;
    // The rate ratio for mono22050_to_stereo44100 is 44100 / 22050 = 2.0. The returned n sizes the
    // output buffer below.
    const int n = t.pcm_init(double(c.out_rate) / c.src_rate, 0, c.src_channels, 16);
    ASSERT_GT(n, 0);
    ASSERT_EQ(t.pcm_setch(c.out_channels), 0);
    ASSERT_EQ(t.pcm_setbit(16), 0);

    // The caller's buffer: 6 x n bytes, with a guard zone that must stay untouched.
    const std::size_t capacity = 6 * std::size_t(n);
    // The 64 bytes past the capacity are filled with 0xA5 and checked after the flush, to catch
    // any write beyond the size passed in.
    std::vector<unsigned char> conv(capacity + 64, 0xA5);
    std::vector<std::int16_t> out;
    // Each returned byte count must be non-negative, within the capacity, and a whole number of
    // 16-bit output frames before its got / 2 samples are kept.
    auto take = [&](int got) {
        ASSERT_GE(got, 0);
        ASSERT_LE(std::size_t(got), capacity);
        ASSERT_EQ(got % (2 * c.out_channels), 0);
        const auto* p = reinterpret_cast<const std::int16_t*>(conv.data());
        out.insert(out.end(), p, p + got / 2);
    };
    for (std::size_t pos = 0; pos < src_frames; pos += c.block_frames) {
        // The last block can be shorter than block_frames.
        const std::size_t frames = std::min<std::size_t>(c.block_frames, src_frames - pos);
        auto* in = reinterpret_cast<unsigned char*>(src.data() + pos * c.src_channels);
        take(t.pcm_change(in, int(frames * 2 * c.src_channels), conv.data(), int(capacity), true));
    }
    // Counted before the flush, so this measures only what came out while the stream was still
    // running.
    const std::size_t streamed_frames = out.size() / c.out_channels;
    take(t.pcm_change(nullptr, 0, conv.data(), int(capacity), false));  // end: flush the tail
    for (std::size_t i = capacity; i < conv.size(); ++i) ASSERT_EQ(conv[i], 0xA5);

    // For mono22050_to_stereo44100 this is 33075 * 2 = 66150 frames.
    const double expected_frames = double(src_frames) * c.out_rate / c.src_rate;
    const std::size_t out_frames = out.size() / c.out_channels;
    EXPECT_NEAR(double(out_frames), expected_frames, 2.0) << c.name;
    // While streaming, the converter holds back at most about two input blocks, one
    // resampler feed (512 frames) and its filter delay, never the stream.
    const double held_s = (2.0 * c.block_frames + 512) / c.src_rate + 0.05;
    // For mono22050_to_stereo44100, held_s = (1152 + 512) / 22050 + 0.05 ≈ 0.1255 s, which is
    // about 5533 output frames. So more than about 60617 frames must appear before the flush.
    EXPECT_GT(double(streamed_frames), expected_frames - held_s * c.out_rate) << c.name;
    for (int ch = 0; ch < c.out_channels; ++ch)
        EXPECT_NEAR(dominant_frequency(out, c.out_rate, c.out_channels, ch, 100, 2000), tone_hz,
                    2.0)
            << c.name << " channel " << ch;
}

// The cases run from a sixth of the rate to six times it, plus two same-rate cases that change
// only the channel count. Each case name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Formats, Convert,
    ::testing::Values(ConvertCase{"mono22050_to_stereo44100", 22050, 1, 44100, 2, 576},
                      ConvertCase{"stereo48000_to_mono8000", 48000, 2, 8000, 1, 1152 * 3},
                      ConvertCase{"mono8000_to_stereo48000", 8000, 1, 48000, 2, 576},
                      ConvertCase{"stereo44100_to_stereo32000", 44100, 2, 32000, 2, 1152},
                      ConvertCase{"mono44100_to_stereo44100", 44100, 1, 44100, 2, 1152},
                      ConvertCase{"stereo22050_to_mono22050", 22050, 2, 22050, 1, 576}),
    [](const auto& info) { return std::string(info.param.name); });

// A single call with the end flag false, as with the final chunk of a stream. Everything must come
// back in one buffer of exactly 6 * n bytes.
TEST(TessupConvert, LargestDecodedChunkFitsTheReportedBuffer) {
    // 32 MPEG-1 stereo frames at once, up-sampled 6 times into stereo, and a mono
    // source up-sampled 6 times into stereo: nothing may be dropped for lack of room.
    struct Case {
        int src_channels;
        int src_rate;
    } cases[] = {{2, 8000}, {1, 8000}};
    for (const Case& c : cases) {
        Ctessup t;
        const int n = t.pcm_init(48000.0 / c.src_rate, 0, c.src_channels, 16);
        ASSERT_GT(n, 0);
        t.pcm_setch(2);
        t.pcm_setbit(16);
        // Stereo gives 36864 source frames; mono gives 73728 frames, the same number of samples.
        // Up-sampled 6 times into stereo, the mono case needs 442368 frames, or 1769472 bytes.
        const int in_frames = 32 * 1152 * 2 / c.src_channels;
        auto src = make_tone(300.0, double(in_frames) / c.src_rate, c.src_rate, c.src_channels);
        std::vector<unsigned char> conv(6 * std::size_t(n));
        const int got = t.pcm_change(reinterpret_cast<unsigned char*>(src.data()),
                                     int(src.size() * 2), conv.data(), int(conv.size()), false);
        // The output is 16-bit stereo, so 4 bytes make one frame.
        EXPECT_NEAR(got / 4.0, in_frames * 48000.0 / c.src_rate, 2.0)
            << c.src_channels << " source channels";
    }
}

// 0.2 s at 22050 Hz, doubled into stereo, would need about 35280 bytes. Offering only 1000 bytes
// checks that the converter stays inside them and leaves the guard bytes alone.
TEST(TessupConvert, SmallOutputBufferIsNeverOverrun) {
    Ctessup t;
    ASSERT_GT(t.pcm_init(2.0, 0, 1, 16), 0);
    t.pcm_setch(2);
    auto src = make_tone(440.0, 0.2, 22050, 1);
    std::vector<unsigned char> conv(1000 + 16, 0xA5);
    const int got = t.pcm_change(reinterpret_cast<unsigned char*>(src.data()), int(src.size() * 2),
                                 conv.data(), 1000, true);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, 1000);
    for (std::size_t i = 1000; i < conv.size(); ++i) ASSERT_EQ(conv[i], 0xA5);
}

// Set-up calls that fail leave the converter unusable, so every pcm_change here fails until
// pcm_init succeeds and pcm_setbit(16) is accepted. After pcm_close it fails again.
TEST(TessupConvert, RefusesBadSetUpAndUseBeforeInit) {
    Ctessup t;
    unsigned char in[8] = {}, out[64];
    EXPECT_EQ(t.pcm_change(in, 8, out, 64, true), -1);  // not initialised
    EXPECT_EQ(t.pcm_init(0.0, 0, 2, 16), -1);
    EXPECT_EQ(t.pcm_init(2.0, 0, 3, 16), -1);
    EXPECT_EQ(t.pcm_init(2.0, 0, 2, 8), -1);
    EXPECT_EQ(t.pcm_change(in, 8, out, 64, true), -1);
    ASSERT_GT(t.pcm_init(2.0, 0, 2, 16), 0);
    EXPECT_EQ(t.pcm_setch(3), -1);
    EXPECT_EQ(t.pcm_setbit(8), -1);
    EXPECT_EQ(t.pcm_change(in, 8, out, 64, true), -1);  // 8-bit output is not made
    EXPECT_EQ(t.pcm_setbit(16), 0);
    EXPECT_GE(t.pcm_change(in, 8, out, 64, true), 0);
    EXPECT_EQ(t.pcm_close(), 0);
    EXPECT_EQ(t.pcm_change(in, 8, out, 64, true), -1);  // closed
}

// The arguments are input, output, byte count, channel count, channel index and bit depth. 100
// stereo frames (400 bytes) give 200 bytes of one channel.
TEST(TessupConvert, GetchExtractsTheChosenChannel) {
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 100; ++i) {
        stereo.push_back(std::int16_t(i * 7));    // left
        stereo.push_back(std::int16_t(-i * 11));  // right
    }
    Ctessup t;
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<std::int16_t> out(100, 0);
        const int got = t.pcm_getch(reinterpret_cast<unsigned char*>(stereo.data()),
                                    reinterpret_cast<unsigned char*>(out.data()),
                                    int(stereo.size() * 2), 2, channel, 16);
        ASSERT_EQ(got, 200);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], channel == 0 ? i * 7 : -i * 11);
    }
    // In place, as the stream splitter uses it, with an odd trailing byte ignored.
    auto inplace = stereo;
    auto* p = reinterpret_cast<unsigned char*>(inplace.data());
    // 399 bytes hold 99 whole 4-byte frames plus 3 leftover bytes, so 99 samples (198 bytes) are
    // written from the start of the same buffer.
    ASSERT_EQ(t.pcm_getch(p, p, int(inplace.size() * 2) - 1, 2, 1, 16), 198);
    for (int i = 0; i < 99; ++i) ASSERT_EQ(inplace[i], -i * 11);

    // The channel index must be within 0 .. channels - 1, and only 16-bit samples are accepted.
    EXPECT_EQ(t.pcm_getch(p, p, 8, 2, 2, 16), -1);  // no third channel
    EXPECT_EQ(t.pcm_getch(p, p, 8, 2, -1, 16), -1);
    EXPECT_EQ(t.pcm_getch(p, p, 8, 2, 0, 8), -1);
}

}  // namespace
