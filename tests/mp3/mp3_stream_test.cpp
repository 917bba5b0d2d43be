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

TEST(Mp3StreamFramer, HeaderLookalikesInsideAFrameDoNotCutIt) {
    // 417-byte frames, as their headers announce (128 kbit/s, 44100 Hz, no padding),
    // each holding a header lookalike at byte 30: the frames stay whole also while
    // the search is still byte by byte (before sync) and with vbr = 1.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i) {
        const std::size_t at = bytes.size();
        add_frame(&bytes, 417);
        std::copy(kHeader, kHeader + 4, bytes.begin() + static_cast<long>(at) + 30);
    }
    for (int vbr : {0, 1}) {
        Mp3TrackStream s;
        mp3_stream_reset(&s);
        const auto lengths = frame_all(bytes, 768, vbr, &s);
        ASSERT_EQ(lengths.size(), 11u) << vbr;
        for (int n : lengths) EXPECT_EQ(n, 417) << vbr;
        EXPECT_EQ(s.sync, 417);
    }
}

TEST(Mp3StreamFramer, AtMostThirtyTwoFramesPerStepAndNoneLost) {
    // 96-byte frames (32 kbit/s at 48000 Hz), 40 of them in one step.
    const std::uint8_t small[4] = {0xFF, 0xFB, 0x14, 0x64};
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 40; ++i) {
        bytes.insert(bytes.end(), small, small + 4);
        bytes.insert(bytes.end(), 92, 0x21);
    }
    Mp3TrackStream s;
    mp3_stream_reset(&s);
    Mp3FramingStep step;
    EXPECT_EQ(mp3_stream_frame(&s, bytes.data(), 3840, 1, &step), kMp3MaxFramesPerStep);
    mp3_stream_keep_tail(&s, step);
    s.decoder_opened = true;
    EXPECT_EQ(s.carry_bytes, 8 * 96);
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

TEST(Mp3StreamFramer, StereoModesMayAlternateButNotSingleChannel) {
    // Stereo (04), joint stereo (44, 54) and dual channel (84) headers alternate in one
    // stream; a single-channel header (C4) in the same place is a different stream.
    for (std::uint8_t other : {0x04, 0x44, 0x54, 0x84, 0xC4}) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 8; ++i) {
            add_frame(&bytes, 417);
            if (i % 2) bytes[bytes.size() - 417 + 3] = other;
        }
        Mp3TrackStream s;
        mp3_stream_reset(&s);
        const auto lengths = frame_all(bytes, static_cast<int>(bytes.size()), 0, &s);
        if (other == 0xC4)
            EXPECT_LT(lengths.size(), 4u);
        else
            EXPECT_EQ(lengths.size(), 7u) << int(other);
    }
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

// ---- Whole streams through the splitter and the decoders ----

#include <cmath>
#include <cstdlib>

#include "libs/tessup/tessup.h"
#include "mp3/mp3_stream.h"
#include "mp3/mp3_stream_mp3sd.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Feeds a whole file in the engine's read size and collects the PCM.
std::vector<std::int16_t> split_and_decode(const std::vector<std::uint8_t>& file, int version,
                                           int vbr, int read_bytes, Ctessup* converter = nullptr,
                                           int extract_channel = -1) {
    MpaSlotDecoder slots;
    Mp3StreamDecoder decoder(&slots);
    Mp3TrackStream stream;
    mp3_stream_reset(&stream);
    Mp3StreamTrack t;
    t.stream = &stream;
    t.vbr = vbr;
    t.mpeg_version = version;
    t.slot = 3;
    if (version != 0) t.mp3sd = mp3_stream_mp3sd_open();
    std::vector<std::uint8_t> conv;
    if (converter) {
        conv.resize(6 * 200000);
        t.converter = converter;
        t.conv_buffer = conv.data();
        t.conv_capacity = static_cast<int>(conv.size());
        t.extract_channel = extract_channel;
    }
    std::vector<std::int16_t> pcm;
    auto take = [&] {
        const auto* s = reinterpret_cast<const std::int16_t*>(decoder.pcm());
        pcm.insert(pcm.end(), s, s + decoder.pcm_bytes() / 2);
    };
    for (std::size_t at = 0; at < file.size(); at += read_bytes) {
        const int n = static_cast<int>(std::min<std::size_t>(read_bytes, file.size() - at));
        decoder.mp3_stream_decode(file.data() + at, n, t);
        take();
    }
    decoder.mp3_stream_flush(t);
    take();
    if (t.mp3sd) mp3_stream_mp3sd_close(t.mp3sd);
    mpa_slot_release(slots, 3);
    return pcm;
}

TEST(Mp3StreamDecode, ConformanceStreamsComeOutWhole) {
    const std::string dir = test::testdata_dir();
    if (dir.empty()) GTEST_SKIP() << "shared test data (testdata/mpeg) is absent";
    struct Case {
        const char* name;
        int version;  // decoder: 0 slot decoder, 1 Mp3Sd
        int vbr;      // the frame lengths vary
    } cases[] = {{"l1-fl1", 0, 0},      {"l2-fl10", 0, 0},      {"l3-compl", 0, 0},
                 {"l3-si_block", 0, 0}, {"M2L3_compl24", 1, 0}, {"M2L3_bitrate_22_all", 1, 1}};
    for (const Case& c : cases) {
        const auto bits = test::read_file(dir + "mpeg/" + c.name + ".bit");
        auto ref = test::read_pcm16(dir + "mpeg/" + c.name + ".pcm");
        while (!ref.empty() && ref.back() == 0) ref.pop_back();  // zero padding
        ASSERT_FALSE(bits.empty()) << c.name;
        for (int read : {176, 768}) {
            const auto pcm = split_and_decode(bits, c.version, c.vbr, read);
            // Every frame arrives: the output is as long as the reference (within a
            // frame or two) and matches it sample for sample.
            const std::size_t common = std::min(pcm.size(), ref.size());
            EXPECT_GT(common + 4608, ref.size()) << c.name << " read " << read;
            EXPECT_LT(pcm.size(), ref.size() + 4608) << c.name << " read " << read;
            int worst = 0;
            for (std::size_t i = 0; i < common; ++i)
                worst = std::max(worst, std::abs(int(pcm[i]) - int(ref[i])));
            EXPECT_LE(worst, 2) << c.name << " read " << read;
        }
    }
}

TEST(Mp3StreamDecode, ConverterGivesTheOutputFormat) {
    if (!test::have_tool("sox") || !test::have_tool("lame")) GTEST_SKIP() << "sox and lame needed";
    const std::string dir = test::fresh_dir("conv");
    // 22050 Hz mono MPEG-2 to 44100 Hz stereo; then a 44100 Hz stereo file to mono
    // taking the right channel only (left 300 Hz, right 700 Hz).
    ASSERT_EQ(test::run_command("sox -n -r 22050 -c 1 -b 16 '" + dir +
                                "m.wav' synth 2 sine 500 vol 0.4 && lame --quiet -b 32 '" + dir +
                                "m.wav' '" + dir + "m.mp3'"),
              0);
    Ctessup up;
    ASSERT_GT(up.pcm_init(2.0, 0, 1, 16), 0);
    up.pcm_setch(2);
    up.pcm_setbit(16);
    const auto stereo = split_and_decode(test::read_file(dir + "m.mp3"), 1, 0, 384, &up);
    EXPECT_NEAR(stereo.size() / 2 / 44100.0, 2.0, 0.1);
    EXPECT_NEAR(test::dominant_frequency(stereo, 44100, 2, 1, 400, 600), 500, 2);

    ASSERT_EQ(
        test::run_command("sox -n -r 44100 -c 2 -b 16 '" + dir +
                          "s.wav' synth 2 sine 300 sine 700 vol 0.4 && lame --quiet -b 128 '" +
                          dir + "s.wav' '" + dir + "s.mp3'"),
        0);
    Ctessup down;
    ASSERT_GT(down.pcm_init(1.0, 0, 2, 16), 0);
    down.pcm_setch(2);  // mono output taking one channel: the converter keeps two
    down.pcm_setbit(16);
    const auto right = split_and_decode(test::read_file(dir + "s.mp3"), 0, 0, 768, &down, 1);
    EXPECT_NEAR(right.size() / 44100.0, 2.0, 0.1);
    EXPECT_NEAR(test::dominant_frequency(right, 44100, 1, 0, 200, 800), 700, 2);
}

}  // namespace
}  // namespace karivo
