// Whole-file decoding with the slot decoder: tags, damage between frames, a cut last
// frame and files that hold no MPEG audio.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mp3/mpa_slot_file.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the raw PCM bytes. write returns false once pcm reaches stop_after, which makes the decode
// end with kSinkStopped.
class CollectSink : public MpaPcmSink {
public:
    bool begin(int rate_hz, int ch) override {
        rate = rate_hz;
        channels = ch;
        return true;
    }
    bool write(const std::uint8_t* p, std::size_t n) override {
        pcm.insert(pcm.end(), p, p + n);
        return pcm.size() < stop_after;
    }
    int rate = 0, channels = 0;
    std::size_t stop_after = SIZE_MAX;
    Bytes pcm;
};

// A one-second 700 Hz stereo tone at 48 kHz, encoded by twolame at 128 kbps into a Layer II
// stream.
Bytes layer2_stream() {
    const std::string dir = test::fresh_dir("file");
    test::write_wav(dir + "in.wav", test::make_tone(700.0, 1.0, 48000, 2, 8000.0), 48000, 2);
    EXPECT_EQ(test::run_command("twolame --quiet -b 128 '" + dir + "in.wav' '" + dir + "out.mp2'"),
              0);
    return test::read_file(dir + "out.mp2");
}

// Walks frames by the header length rule, e.g. Layer II at 128 kbps and 48 kHz gives 144 × 128000
// / 48000 = 384 bytes. Stops at the first bytes that do not parse.
std::vector<std::size_t> frame_starts(const Bytes& s) {
    std::vector<std::size_t> starts;
    std::size_t pos = 0;
    while (pos + 4 <= s.size()) {
        MpaHeader h;
        if (mpa_parse_header(s.data() + pos, &h) != MPA_ERROR_NONE) break;
        starts.push_back(pos);
        pos += std::size_t(mpa_frame_length_bytes(
            h.version, h.layer, mpa_bitrate_kbps(h.version, h.layer, h.bitrate_index),
            h.sample_rate, h.padding));
    }
    return starts;
}

MpaFileResult decode(const Bytes& bytes, CollectSink* sink, MpaFileStats* stats) {
    // A fresh decoder for each call, so no state carries over between decodes.
    MpaSlotDecoder decoder;
    return mpa_decode_bytes(bytes.data(), bytes.size(), decoder, 2, *sink, stats);
}

TEST(MpaFile, TagsAndDamageBetweenFramesLoseNoFrame) {
    if (!test::have_tool("twolame")) GTEST_SKIP() << "twolame is needed for the fixture";
    const Bytes clean = layer2_stream();
    const std::vector<std::size_t> starts = frame_starts(clean);
    ASSERT_GT(starts.size(), 30u);
    CollectSink want;
    MpaFileStats clean_stats;
    ASSERT_EQ(decode(clean, &want, &clean_stats), MpaFileResult::kOk);
    EXPECT_EQ(clean_stats.frames_decoded, int(starts.size()));
    EXPECT_EQ(want.rate, 48000);
    EXPECT_EQ(want.channels, 2);
    // Each frame yields 1152 samples × 2 channels × 2 bytes = 4608 bytes.
    EXPECT_EQ(want.pcm.size(), starts.size() * 4608);

    // ID3v2 tag of 10 + 300 bytes (sync-safe size 300 = 2 * 128 + 44).
    Bytes damaged = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 44};
    // The tag body is filled with 0xFF bytes. The expected first_frame_offset of 310 therefore
    // needs the decoder to step over the whole tag by its size, not sync inside it.
    damaged.resize(310, 0xFF);
    // Junk with a false sync inside, between frames 5/6 and 20/21; an ID3v1 tag at the end.
    const Bytes junk = {0x00, 0x12, 0xFF, 0xFD, 0x84, 0x00, 0x55, 0xFF, 0xFF, 0xE0, 0x01, 0x02};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : clean.size();
        damaged.insert(damaged.end(), clean.begin() + long(starts[i]), clean.begin() + long(end));
        // The junk follows frames 5 and 20, so every real frame stays byte-identical.
        if (i == 5 || i == 20) damaged.insert(damaged.end(), junk.begin(), junk.end());
    }
    // A 128-byte trailing tag starting with "TAG" and padded with spaces.
    Bytes id3v1(128, ' ');
    std::memcpy(id3v1.data(), "TAG", 3);
    damaged.insert(damaged.end(), id3v1.begin(), id3v1.end());

    CollectSink got;
    MpaFileStats stats;
    ASSERT_EQ(decode(damaged, &got, &stats), MpaFileResult::kOk);
    EXPECT_EQ(stats.first_frame_offset, 310);
    EXPECT_EQ(stats.frames_decoded, int(starts.size()));
    EXPECT_EQ(stats.frames_skipped, 0);
    // Tags and junk must neither drop a frame nor change a single output byte.
    EXPECT_EQ(got.pcm, want.pcm);
}

TEST(MpaFile, CutLastFrameAndStoppingSink) {
    if (!test::have_tool("twolame")) GTEST_SKIP() << "twolame is needed for the fixture";
    const Bytes clean = layer2_stream();
    const std::vector<std::size_t> starts = frame_starts(clean);
    ASSERT_GT(starts.size(), 3u);
    CollectSink whole;
    MpaFileStats stats;
    ASSERT_EQ(decode(clean, &whole, &stats), MpaFileResult::kOk);

    // Cuts 100 bytes into the last frame, so it is incomplete. The decode must drop exactly that
    // frame and keep the preceding output identical.
    Bytes cut(clean.begin(), clean.begin() + long(starts.back() + 100));
    CollectSink part;
    ASSERT_EQ(decode(cut, &part, &stats), MpaFileResult::kOk);
    EXPECT_EQ(stats.frames_decoded, int(starts.size()) - 1);
    ASSERT_EQ(part.pcm.size(), whole.pcm.size() - 4608);
    EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), whole.pcm.begin()));

    CollectSink stopping;
    // write returns false once 3 × 4608 bytes are in, so exactly three frames are collected before
    // the decode stops.
    stopping.stop_after = 3 * 4608;
    EXPECT_EQ(decode(clean, &stopping, &stats), MpaFileResult::kSinkStopped);
    EXPECT_EQ(stopping.pcm.size(), 3u * 4608);
}

TEST(MpaFile, NoAudioIsReported) {
    CollectSink sink;
    MpaFileStats stats;
    Bytes noise(20000);
    std::uint32_t x = 12345;
    for (auto& b : noise) {
        // A linear congruential sequence whose top byte fills each noise byte.
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 24);
    }
    EXPECT_EQ(decode(noise, &sink, &stats), MpaFileResult::kNoFrame);
    EXPECT_EQ(decode(Bytes{}, &sink, &stats), MpaFileResult::kNoFrame);
    // One lone header without the frames to confirm it is not a stream.
    Bytes lone = {0xFF, 0xFD, 0x84, 0x00};
    lone.resize(2000, 0);
    EXPECT_EQ(decode(lone, &sink, &stats), MpaFileResult::kNoFrame);
    // A missing file gives kCannotOpen. Across all these calls the sink never received any PCM.
    EXPECT_EQ(mpa_decode_file(test::temp_root() + "missing.mp3", sink), MpaFileResult::kCannotOpen);
    EXPECT_TRUE(sink.pcm.empty());
}

}  // namespace
}  // namespace karivo
