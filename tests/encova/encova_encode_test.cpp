// libencova.so at every rate, mode and channel count the settings allow, checked
// by decoding with mpg123; the LAME tag frame, the flush and awkward call sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/encova/encova.h"
#include "tests/encova/encova_support.h"
#include "tests/support/test_env.h"

namespace {

using namespace karivo::test;

enum Mode { kCbr, kVbr, kAbr };

struct EncodeCase {
    int rate_hz;
    int channels;
    Mode mode;
};

// {22050, 1, kVbr} becomes "vbr_22050_mono". The same string names the test cases and their output
// folders.
std::string case_name(const EncodeCase& c) {
    static const char* kModes[] = {"cbr", "vbr", "abr"};
    return std::string(kModes[c.mode]) + "_" + std::to_string(c.rate_hz) + "_" +
           (c.channels == 1 ? "mono" : "stereo");
}

// 32000 Hz and up gives 0, 16000 to 31999 gives 1, and lower rates give 2; for example 22050 gives
// 1 and 11025 gives 2.
int mpeg_version_of(int rate_hz) { return rate_hz >= 32000 ? 0 : rate_hz >= 16000 ? 1 : 2; }

// Initialises the encoder for a case at the highest bit rates the version allows
// (the largest frames); returns init's result.
int init_case(const EncodeCase& c, int* frame_samples, int* out_capacity) {
    const int version = mpeg_version_of(c.rate_hz);
    // 320 kbit/s for version 0 and 160 kbit/s otherwise.
    const int top_kbps = version == 0 ? 320 : 160;
    switch (c.mode) {
        case kCbr:
            return encovainit_new(frame_samples, out_capacity, c.rate_hz, top_kbps, c.channels,
                                  version);
        case kVbr:
            return encovainit_vbr(frame_samples, out_capacity, c.rate_hz, top_kbps, c.channels,
                                  version, 0, version == 0 ? 32 : 8, top_kbps);
        case kAbr:
            return encovainit_abr(frame_samples, out_capacity, c.rate_hz, top_kbps, c.channels,
                                  version, top_kbps);
    }
    // Reached only for a mode outside the three enumerators.
    return -1;
}

// 9 rates × 2 channel counts × 3 modes = 54 cases.
std::vector<EncodeCase> all_cases() {
    std::vector<EncodeCase> cases;
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        for (int channels : {1, 2})
            for (Mode mode : {kCbr, kVbr, kAbr}) cases.push_back({rate, channels, mode});
    return cases;
}

class EncodeEveryFormat : public ::testing::TestWithParam<EncodeCase> {
protected:
    void SetUp() override {
        if (!have_tool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    }
};

TEST_P(EncodeEveryFormat, Mpg123DecodesLengthAndPitch) {
    const EncodeCase& c = GetParam();
    const double tone_hz = 440.0;
    const double seconds = 1.0;
    auto pcm = make_tone(tone_hz, seconds, c.rate_hz, c.channels, 12000.0);

    encova_set_tag(1);
    int frame_samples = 0, out_capacity = 0;
    ASSERT_EQ(init_case(c, &frame_samples, &out_capacity), 0);
    // The expected frame_samples is 576 per channel below 32000 Hz and 1152 at or above it, times
    // the channel count.
    const int per_channel = c.rate_hz < 32000 ? 576 : 1152;
    EXPECT_EQ(frame_samples, per_channel * c.channels);
    // The capacity is fs + fs/4 + 7200; stereo at 44100 Hz gives 2304 + 576 + 7200 = 10080.
    EXPECT_EQ(out_capacity, frame_samples + frame_samples / 4 + 7200);

    EncodeRun run = encode_blocks(pcm, frame_samples, true);
    EXPECT_TRUE(run.every_output_starts_with_sync);
    EXPECT_LE(run.max_call_bytes, 4096);  // fits the packed-EXE path's buffer
    ASSERT_FALSE(run.mp3.empty());

    const std::string path = fresh_dir(case_name(c)) + "out.mp3";
    KeepOnFailure keep(path);
    write_file(path, run.mp3);
    ASSERT_EQ(encova_vbrheader(path.c_str()), 0);

    std::vector<std::int16_t> decoded;
    int rate = 0, channels = 0;
    ASSERT_TRUE(mpg123_decode(path, &decoded, &rate, &channels)) << path;
    EXPECT_EQ(rate, c.rate_hz);
    EXPECT_EQ(channels, c.channels);
    // With the tag frame, mpg123 removes the encoder delay and padding.
    const long expected_frames = long(pcm.size() / c.channels);
    const long got_frames = long(decoded.size() / std::max(channels, 1));
    // The decoded length may differ from the input by up to one frame per channel.
    EXPECT_NEAR(got_frames, expected_frames, per_channel) << path;
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_NEAR(dominant_frequency(decoded, rate, channels, ch, 100, 2000), tone_hz, 3.0)
            << path << " channel " << ch;
}

// The name function makes each case readable in test output, for example the suffix
// cbr_44100_stereo.
INSTANTIATE_TEST_SUITE_P(Settings, EncodeEveryFormat, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return case_name(info.param); });

TEST(EncovaTag, VbrAndAbrGetXingCbrGetsInfoAndTheRightDuration) {
    if (!have_tool("ffprobe") || !have_tool("mpg123")) GTEST_SKIP() << "ffprobe/mpg123 missing";
    struct Case {
        Mode mode;
        const char* tag;
    } cases[] = {{kVbr, "Xing"}, {kAbr, "Xing"}, {kCbr, "Info"}};
    for (const Case& c : cases) {
        const EncodeCase ec{44100, 2, c.mode};
        auto pcm = two_tones(300, 700, 3.0, 44100);
        encova_set_tag(1);
        int fs = 0, cap = 0;
        ASSERT_EQ(init_case(ec, &fs, &cap), 0);
        EncodeRun run = encode_blocks(pcm, fs, false);  // finished by vbrheader alone
        const std::string path = fresh_dir(case_name(ec)) + "tagged.mp3";
        KeepOnFailure keep(path);
        write_file(path, run.mp3);
        ASSERT_EQ(encova_vbrheader(path.c_str()), 0);

        const auto bytes = read_file(path);
        ASSERT_GT(bytes.size(), 200u);
        const std::string head(bytes.begin(), bytes.begin() + 200);
        // Only the first 200 bytes are searched, where the tag frame is written.
        EXPECT_NE(head.find(c.tag), std::string::npos) << case_name(ec);

        std::string out;
        ASSERT_EQ(
            run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'",
                        &out),
            0);
        EXPECT_NEAR(std::stod(out), 3.0, 0.05) << case_name(ec);
        std::vector<std::int16_t> decoded;
        int rate = 0, channels = 0;
        ASSERT_TRUE(mpg123_decode(path, &decoded, &rate, &channels));
        // Stereo output: half the sample count is the frame count, and it must be within 1152 of 3
        // × 44100 = 132300.
        EXPECT_NEAR(double(decoded.size() / 2), 3.0 * 44100, 1152) << case_name(ec);
    }
}

TEST(EncovaTag, TurnedOffForWrappedOutputs) {
    encova_set_tag(0);
    int fs = 0, cap = 0;
    ASSERT_EQ(encovainit_abr(&fs, &cap, 44100, 128, 2, 0, 128), 0);
    auto pcm = make_tone(440, 0.5, 44100, 2);
    EncodeRun run = encode_blocks(pcm, fs, true);
    // The tag is turned back on before any assertion, so a failed ASSERT that returns early does
    // not leave it off for later tests.
    encova_set_tag(1);
    ASSERT_GT(run.mp3.size(), 1000u);
    const std::string head(run.mp3.begin(), run.mp3.begin() + 400);
    EXPECT_EQ(head.find("Xing"), std::string::npos);
    EXPECT_EQ(head.find("Info"), std::string::npos);
    const std::string path = fresh_dir("notag") + "x.mp3";
    write_file(path, run.mp3);
    // With the tag off there is no reserved frame, so the header call returns -2.
    EXPECT_EQ(encova_vbrheader(path.c_str()), -2);  // nothing to write
}

TEST(EncovaFlush, EndReturnsTheTail) {
    if (!have_tool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    encova_set_tag(0);
    int fs = 0, cap = 0;
    ASSERT_EQ(encovainit_new(&fs, &cap, 44100, 128, 2, 0), 0);
    auto pcm = make_tone(440, 1.0, 44100, 2);
    EncodeRun body = encode_blocks(pcm, fs, false);
    std::vector<unsigned char> out(4096);
    std::vector<std::uint8_t> tail;
    int calls = 0;
    // Each call returns at most 4096 bytes starting with the 0xFF sync byte; the loop ends on the
    // first result of 0 or less.
    for (int n; (n = encovaend(out.data())) > 0; ++calls) {
        EXPECT_LE(n, 4096);
        EXPECT_EQ(out[0], 0xFF);
        tail.insert(tail.end(), out.begin(), out.begin() + n);
    }
    encova_set_tag(1);
    EXPECT_GT(calls, 0);
    EXPECT_GT(tail.size(), 0u);

    const std::string dir = fresh_dir("flush");
    std::vector<std::int16_t> decoded;
    int rate = 0, channels = 0;
    write_file(dir + "body.mp3", body.mp3);
    ASSERT_TRUE(mpg123_decode(dir + "body.mp3", &decoded, &rate, &channels));
    // Stereo: frames are half the decoded sample count.
    const std::size_t body_frames = decoded.size() / 2;
    auto whole = body.mp3;
    whole.insert(whole.end(), tail.begin(), tail.end());
    write_file(dir + "whole.mp3", whole);
    ASSERT_TRUE(mpg123_decode(dir + "whole.mp3", &decoded, &rate, &channels));
    // Without the tag the decoder keeps the encoder delay: the flushed file is at
    // least as long as the input, the unflushed one shorter.
    EXPECT_LT(body_frames, pcm.size() / 2);
    EXPECT_GE(decoded.size() / 2, pcm.size() / 2);
    EXPECT_NEAR(dominant_frequency(decoded, 44100, 2, 0, 100, 2000), 440, 3);
}

TEST(EncovaCalls, OddAndOversizedCallsKeepTheChannelsApart) {
    if (!have_tool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    encova_set_tag(1);
    int fs = 0, cap = 0;
    ASSERT_EQ(encovainit_new(&fs, &cap, 32000, 320, 2, 0), 0);
    auto pcm = two_tones(400, 1200, 1.5, 32000);
    // Odd counts split frames between calls; one call far above frame_samples; empty
    // calls in between.
    const int sizes[] = {1, 3, 2303, 0, 777, fs, 10 * fs + 1, 5, fs - 1};
    std::vector<unsigned char> out(4096 + 16, 0xA5);
    // An empty call before any data returns 0 rather than an error.
    EXPECT_EQ(encovacode(nullptr, 0, out.data()), 0);  // nothing to encode yet
    std::vector<std::uint8_t> mp3;
    std::size_t pos = 0;
    for (int i = 0; pos < pcm.size(); ++i) {
        // Cycles through the nine sizes; the last chunk is cut to what is left of the input.
        const std::size_t n = std::min<std::size_t>(sizes[i % 9], pcm.size() - pos);
        const int got = encovacode(pcm.data() + pos, int(n), out.data());
        ASSERT_LE(got, 4096);
        if (got > 0) {
            ASSERT_EQ(out[0], 0xFF);
            mp3.insert(mp3.end(), out.begin(), out.begin() + got);
        }
        pos += n;
    }
    for (int n; (n = encovaend(out.data())) > 0;)
        mp3.insert(mp3.end(), out.begin(), out.begin() + n);
    for (std::size_t i = 4096; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);

    const std::string path = fresh_dir("odd") + "odd.mp3";
    KeepOnFailure keep(path);
    write_file(path, mp3);
    ASSERT_EQ(encova_vbrheader(path.c_str()), 0);
    std::vector<std::int16_t> decoded;
    int rate = 0, channels = 0;
    ASSERT_TRUE(mpg123_decode(path, &decoded, &rate, &channels));
    ASSERT_EQ(channels, 2);
    // 1.5 s at 32000 Hz is 48000 frames, with one frame of slack.
    EXPECT_NEAR(double(decoded.size() / 2), 1.5 * 32000, 1152);
    // The left channel carries 400 Hz and the right 1200 Hz, so a swap or a mix of the channels
    // fails one of these.
    EXPECT_NEAR(dominant_frequency(decoded, rate, 2, 0, 100, 2000), 400, 3);
    EXPECT_NEAR(dominant_frequency(decoded, rate, 2, 1, 100, 2000), 1200, 3);
}

TEST(EncovaCalls, RefusedSetUpStillReportsUsableSizesAndMakesNoOutput) {
    struct Case {
        int rate_hz, channels, expected_frame_samples;
    } cases[] = {{96000, 2, 2304}, {44100, 3, 2304}, {0, 1, 1152}, {22050, 0, 1152}};
    std::vector<unsigned char> out(4096);
    short pcm[64] = {};
    for (const Case& c : cases) {
        int fs = -1, cap = -1;
        EXPECT_EQ(encovainit_new(&fs, &cap, c.rate_hz, 128, c.channels, 0), -1);
        EXPECT_EQ(fs, c.expected_frame_samples) << c.rate_hz << "/" << c.channels;
        EXPECT_EQ(cap, fs + fs / 4 + 7200);
        // After a refused setup, encode, flush and empty calls produce no output.
        EXPECT_LT(encovacode(pcm, 64, out.data()), 1);
        EXPECT_LT(encovacode(nullptr, 0, out.data()), 1);
        EXPECT_LT(encovaend(out.data()), 1);
    }
    // -2 ranks ahead of -1: with no stream, even a missing file gives -2.
    EXPECT_EQ(encova_vbrheader("/nonexistent/x.mp3"), -2);  // no stream
}

TEST(EncovaTag, HeaderErrors) {
    encova_set_tag(1);
    int fs = 0, cap = 0;
    ASSERT_EQ(encovainit_vbr(&fs, &cap, 44100, 128, 2, 0, 4, 32, 320), 0);
    auto pcm = make_tone(440, 0.3, 44100, 2);
    EncodeRun run = encode_blocks(pcm, fs, true);
    const std::string dir = fresh_dir("tagerr");
    // The stream exists but the file does not, which gives -1.
    EXPECT_EQ(encova_vbrheader((dir + "missing.mp3").c_str()), -1);
    // A file that does not start with the reserved frame is left alone.
    std::vector<std::uint8_t> other(run.mp3.begin() + 1, run.mp3.end());
    write_file(dir + "shifted.mp3", other);
    EXPECT_EQ(encova_vbrheader((dir + "shifted.mp3").c_str()), -3);
    EXPECT_EQ(read_file(dir + "shifted.mp3"), other);
    // After an ID3v2 tag the frame is found and filled.
    std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    tagged.insert(tagged.end(), run.mp3.begin(), run.mp3.end());
    write_file(dir + "id3.mp3", tagged);
    EXPECT_EQ(encova_vbrheader((dir + "id3.mp3").c_str()), 0);
    const auto filled = read_file(dir + "id3.mp3");
    // Searches the 200 bytes after the ID3 tag, where the filled frame now sits.
    const std::string head(filled.begin() + 30, filled.begin() + 230);
    EXPECT_NE(head.find("Xing"), std::string::npos);
}

}  // namespace
