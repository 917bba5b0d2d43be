// The stream splitter: framing rules on synthetic streams, and whole tracks
// decoded through both decoders and the converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mp3/mp3_stream_framer.h"

namespace karivo {
namespace {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo: FF FB 90 64.
const std::uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0x64};

// A frame of `bytes` bytes: the header, then filler that never looks like a sync.
void add_frame(std::vector<std::uint8_t>* s, int bytes, std::uint8_t fill = 0x11) {
    s->insert(s->end(), kHeader, kHeader + 4);
    for (int i = 4; i < bytes; ++i) s->push_back(static_cast<std::uint8_t>(fill + i % 7));
}

// Feeds `stream_bytes` in pieces of `piece` and collects every framed length.
std::vector<int> frame_all(const std::vector<std::uint8_t>& bytes, int piece, int vbr,
                           Mp3TrackStream* s) {
    std::vector<int> lengths;
    Mp3FramingStep step;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const int n = static_cast<int>(std::min<std::size_t>(piece, bytes.size() - at));
        mp3_stream_frame(s, bytes.data() + at, n, vbr, &step);
        for (int i = 0; i < step.frame_count; ++i) {
            const Mp3FrameSpan& f = step.frames[i];
            EXPECT_TRUE(mp3_header_matches(s->carry + f.offset, kHeader));
            lengths.push_back(f.bytes);
        }
        s->decoder_opened = s->decoder_opened || step.frame_count > 0;
        mp3_stream_keep_tail(s, step);
    }
    return lengths;
}

TEST(Mp3StreamFramer, UnsyncedNeedsTwelveHundredBytes) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) add_frame(&bytes, 417);  // 1668 bytes
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    Mp3FramingStep step;
    EXPECT_EQ(mp3_stream_frame(&s, bytes.data(), 1199, 0, &step), 0);
    mp3_stream_keep_tail(&s, step);
    EXPECT_EQ(s.carry_bytes, 1199);
    EXPECT_EQ(s.sync, 0);
    // One more byte (1200 in all) starts the search: two frames lie between headers.
    EXPECT_EQ(mp3_stream_frame(&s, bytes.data() + 1199, 1, 0, &step), 2);
    EXPECT_EQ(step.frames[0].bytes, 417);
    EXPECT_EQ(s.sync, 417);
    mp3_stream_keep_tail(&s, step);
    EXPECT_EQ(s.carry_bytes, 1200 - 2 * 417);
}

TEST(Mp3StreamFramer, FrameLengthLimits) {
    struct Case {
        int short_or_long;
        bool accepted;
    } cases[] = {{80, false}, {81, true}, {1599, true}, {1600, false}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        add_frame(&bytes, c.short_or_long);
        for (int i = 0; i < 6; ++i) add_frame(&bytes, 300);
        Mp3TrackStream s;
        mp3_stream_reset(&s);
        const auto lengths = frame_all(bytes, static_cast<int>(bytes.size()), 1, &s);
        ASSERT_FALSE(lengths.empty());
        EXPECT_EQ(lengths.front() == c.short_or_long, c.accepted) << c.short_or_long;
        EXPECT_EQ(lengths.back(), 300);
    }
}

TEST(Mp3StreamFramer, AlternatingPaddingIsFollowedAndResumeDistanceDependsOnVbr) {
    // 418 then 417, 418, ... bytes: the scan resumes 399 bytes after each header.
    std::vector<std::uint8_t> bytes;
    add_frame(&bytes, 418);
    for (int i = 0; i < 40; ++i) add_frame(&bytes, i % 2 ? 418 : 417);
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    auto lengths = frame_all(bytes, 768, 0, &s);
    ASSERT_EQ(lengths.size(), 40u);
    EXPECT_EQ(s.sync, 418);
    for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], i % 2 ? 417 : 418) << i;

    // A false header 50 bytes into every frame: skipped with vbr 0 (the scan resumes
    // 399 bytes on), found with vbr 1 (11 bytes on), which then splits the frames.
    std::vector<std::uint8_t> tricky;
    for (int i = 0; i < 20; ++i) {
        const std::size_t at = tricky.size();
        add_frame(&tricky, 418);
        std::copy(kHeader, kHeader + 4, tricky.begin() + static_cast<long>(at) + 50);
    }
    Mp3TrackStream a, b;
    mp3_stream_reset(&a);
    mp3_stream_reset(&b);
    lengths = frame_all(tricky, 768, 0, &a);
    ASSERT_GE(lengths.size(), 18u);
    // Before sync the search steps byte by byte, so the very first frame is split.
    for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], 418) << i;
    lengths = frame_all(tricky, 768, 1, &b);
    ASSERT_GE(lengths.size(), 18u);
    for (int n : lengths) EXPECT_EQ(n, 368);  // 418 - 50; the 50-byte pieces are refused
}

TEST(Mp3StreamFramer, AtMostThirtyTwoFramesPerStepAndNoneLost) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 40; ++i) add_frame(&bytes, 100);
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    Mp3FramingStep step;
    EXPECT_EQ(mp3_stream_frame(&s, bytes.data(), 4000, 1, &step), kMp3MaxFramesPerStep);
    mp3_stream_keep_tail(&s, step);
    s.decoder_opened = true;
    EXPECT_EQ(s.carry_bytes, 800);
    EXPECT_EQ(mp3_stream_frame(&s, nullptr, 0, 1, &step), 7);  // the last one is the tail
}

TEST(Mp3StreamFramer, GarbageDropsSyncAndRecovers) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 10; ++i) add_frame(&bytes, 417);
    // 9000 bytes with no header at all, then frames again.
    bytes.insert(bytes.end(), 9000, 0x22);
    for (int i = 0; i < 10; ++i) add_frame(&bytes, 417);
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    const auto lengths = frame_all(bytes, 768, 0, &s);
    int count = 0;
    for (int n : lengths) count += n == 417;
    EXPECT_GE(count, 9 + 8);  // both runs are framed
    EXPECT_EQ(s.sync, 417);
    EXPECT_LE(s.carry_bytes, kMp3CarryMaxBytes);
}

TEST(Mp3StreamFramer, AfterOpeningOnlyMatchingHeadersStartFrames) {
    // A different header (mono: byte 3 C4) is ignored once the decoder was opened.
    const std::uint8_t other[4] = {0xFF, 0xFB, 0x90, 0xC4};
    std::vector<std::uint8_t> bytes(other, other + 4);
    bytes.insert(bytes.end(), 600, 0x33);
    for (int i = 0; i < 6; ++i) add_frame(&bytes, 417);
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    s.decoder_opened = true;
    std::copy(kHeader, kHeader + 4, s.ref_header);
    const auto lengths = frame_all(bytes, static_cast<int>(bytes.size()), 0, &s);
    ASSERT_EQ(lengths.size(), 5u);
    for (int n : lengths) EXPECT_EQ(n, 417);
}

}  // namespace
}  // namespace karivo
