// MP3 analysis: first-frame search, confirmation, ID3v2 tags, VBR headers, the file
// description and the play-time rule, on small files made here.
#include "mp3/mp3_analysis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// MPEG-1 Layer III, 44.1 kHz, joint stereo, original: byte 2 carries the bit-rate index.
Bytes frame(std::uint8_t byte2, int length, std::uint8_t byte1 = 0xFB, std::uint8_t byte3 = 0x64) {
    Bytes f(static_cast<std::size_t>(length), 0);
    f[0] = 0xFF;
    f[1] = byte1;
    f[2] = byte2;
    f[3] = byte3;
    return f;
}

void append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// n frames of 128 kbit/s (417 bytes each).
Bytes cbr_stream(int n) {
    Bytes s;
    // 417 is 144 * 128000 / 44100 = 417.96, rounded down, with no padding bit; byte 2 0x90 is
    // bit-rate index 9 with sample-rate index 0.
    for (int i = 0; i < n; ++i) append(&s, frame(0x90, 417));
    return s;
}

std::string write_temp(const std::string& name, const Bytes& bytes) {
    const std::string path = karivo::test::fresh_dir("analysis") + name;
    karivo::test::write_file(path, bytes);
    return path;
}

TEST(Mp3Analysis, DescribesPlainCbrStream) {
    // 20 frames make 8340 bytes, well above the 500-byte minimum that the description needs (see
    // ShortFilesAndNonAudio).
    const std::string path = write_temp("cbr.mp3", cbr_stream(20));
    Mp3FileInfo info{};
    ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
    EXPECT_EQ(info.bitrate_kbps, 128);
    EXPECT_EQ(info.frame_bytes, 417);
    EXPECT_EQ(info.sample_rate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.channel_mode, 1);
    EXPECT_EQ(info.file_bytes, 20 * 417);
    EXPECT_EQ(info.copyright, 0);
    EXPECT_EQ(info.original, 1);
    EXPECT_EQ(info.vbr_tag, 0);
    EXPECT_EQ(info.samples_per_frame, 1152);
    int offset = -1, vbr = -1;
    // The return value is the version code, 0 for MPEG-1. The offset is the first frame's byte
    // position, and vbr is 0 without a Xing or VBRI header.
    EXPECT_EQ(mp3_check_file(path.c_str(), &offset, &vbr), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(vbr, 0);
}

TEST(Mp3Analysis, VersionCodesAndLayers) {
    struct Case {
        std::uint8_t byte1, byte2, byte3;
        int length, version, sample_rate, samples, bitrate, channels;
    };
    // The header bits decoded, for example 0xF3: version bits 10 (MPEG-2), layer bits 01 (III),
    // protection 1 (no CRC). Byte 2 0x80 is index 8, which is 64 kbit/s for MPEG-2 Layer III, and
    // 0xC4 is mono. 0xE3 has version 00 (MPEG 2.5). 0xFD has layer 10 (II), where index 9 is 160.
    // 0xFE has layer 11 (I) with protection 0, where index 9 is 288.
    const Case cases[] = {
        {0xF3, 0x80, 0xC4, 144, 1, 22050, 576, 64, 1},    // MPEG-2 Layer III mono
        {0xE3, 0x80, 0x44, 288, 2, 11025, 576, 64, 2},    // MPEG 2.5 Layer III
        {0xFD, 0x90, 0x44, 417, 0, 44100, 1152, 160, 2},  // MPEG-1 Layer II
        {0xFE, 0x90, 0x44, 312, 0, 44100, 384, 288, 2},   // MPEG-1 Layer I, CRC
    };
    for (const Case& c : cases) {
        Bytes s;
        for (int i = 0; i < 20; ++i) append(&s, frame(c.byte2, c.length, c.byte1, c.byte3));
        const std::string path = write_temp("v.mp3", s);
        Mp3FileInfo info{};
        ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0) << std::hex << int(c.byte1);
        EXPECT_EQ(info.sample_rate, c.sample_rate);
        EXPECT_EQ(info.samples_per_frame, c.samples);
        EXPECT_EQ(info.bitrate_kbps, c.bitrate);
        EXPECT_EQ(info.channels, c.channels);
        int offset = -1, vbr = -1;
        // mp3_check_file returns the version code: 0 for MPEG-1, 1 for MPEG-2, 2 for MPEG 2.5.
        EXPECT_EQ(mp3_check_file(path.c_str(), &offset, &vbr), c.version);
    }
}

TEST(Mp3Analysis, ShortFilesAndNonAudio) {
    // The scripted prompter records each message in `shown` instead of displaying it, so the test
    // can count and read the prompts.
    ScopedScriptedPrompter scripted;
    Mp3FileInfo info{};
    // Fewer than 500 bytes: the description refuses; the check finds no frame in 200.
    const std::string small = write_temp("small.mp3", cbr_stream(1));
    // A single 417-byte frame is below 500 bytes, so the description returns -1 before it
    // searches.
    EXPECT_EQ(mp3_get_file_info(small.c_str(), &info), -1);
    Bytes two_hundred = cbr_stream(1);
    // Truncated to 200 bytes, only one header remains, so no second or third header can confirm
    // it.
    two_hundred.resize(200);
    const std::string tiny = write_temp("tiny.mp3", two_hundred);
    int offset = 0, vbr = 7;
    // The check returns -2, resets vbr from 7 to 0, and shows exactly one prompt.
    EXPECT_EQ(mp3_check_file(tiny.c_str(), &offset, &vbr), -2);
    EXPECT_EQ(vbr, 0);
    ASSERT_EQ(scripted.shown.size(), 1u);
    // The prompt's text and title must match these strings byte for byte.
    EXPECT_EQ(scripted.shown[0].text, "不是MP3类型文件");
    EXPECT_EQ(scripted.shown[0].title, "VarnoMP3录音混音器");

    // Text is no MP3; a missing file is -1 silently.
    const std::string text = write_temp("text.mp3", Bytes(3000, 'a'));
    // 3000 bytes with no 0xFF sync is long enough to search, but nothing is found, which gives -2.
    EXPECT_EQ(mp3_get_file_info(text.c_str(), &info), -2);
    EXPECT_EQ(mp3_check_file("/nonexistent/x.mp3", &offset, &vbr), -1);
    EXPECT_EQ(mp3_get_file_info("/nonexistent/x.mp3", &info), -1);
    // The count is still 1: the description's -2 and both missing-file -1 results show no prompt.
    EXPECT_EQ(scripted.shown.size(), 1u);

    // Reserved version bits (01) pass the sync check but are not MPEG audio.
    Bytes reserved;
    // Byte 1 0xEB keeps the eleven sync bits but has version bits 01, so it is refused as audio.
    for (int i = 0; i < 20; ++i) append(&reserved, frame(0x90, 417, 0xEB));
    const std::string reserved_path = write_temp("reserved.mp3", reserved);
    EXPECT_EQ(mp3_get_file_info(reserved_path.c_str(), &info), -2);
    EXPECT_EQ(mp3_check_file(reserved_path.c_str(), &offset, &vbr), -2);
}

TEST(Mp3Analysis, ThreeEquallySpacedHeadersMakeAStream) {
    ScopedScriptedPrompter scripted;
    Bytes s(7000, 0x11);
    // A 4-byte header on its own; the bytes around it are 0x11 filler.
    const Bytes h = frame(0x90, 4);
    for (int at : {100, 150, 200}) std::memcpy(&s[static_cast<std::size_t>(at)], h.data(), 4);
    const std::string path = write_temp("three.mp3", s);
    Mp3FileInfo info{};
    // The headers at 100, 150 and 200 are evenly spaced, and frame_bytes reports that 50-byte
    // spacing rather than the 417 implied by the bit rate.
    EXPECT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
    EXPECT_EQ(info.frame_bytes, 50);

    // Two agreeing headers and a third at another spacing are no stream.
    Bytes two(2000, 0x11);
    // The gaps are 990 and then 790, so the second and third headers do not confirm the first.
    for (int at : {0, 990, 1780}) std::memcpy(&two[static_cast<std::size_t>(at)], h.data(), 4);
    const std::string two_path = write_temp("two.mp3", two);
    int offset = 0, vbr = 0;
    EXPECT_EQ(mp3_check_file(two_path.c_str(), &offset, &vbr), -2);
    EXPECT_EQ(scripted.shown.size(), 1u);
}

TEST(Mp3Analysis, LargeId3TagIsSkippedAndOffsetsCountFromFileStart) {
    // The tag payloads reach well past 500 bytes, so the frame search must start after the tag
    // rather than inside a fixed window.
    for (int tag_payload : {300, 9000, 20000}) {
        Bytes s(10 + static_cast<std::size_t>(tag_payload), 0);
        // The tag header is "ID3", major version 3, revision 0, flags 0.
        std::memcpy(s.data(), "ID3\x03\x00\x00", 6);
        // The ID3v2 size is syncsafe, seven bits per byte. For 9000 (0x2328) the bytes are 00 00
        // 46 28, since 9000 >> 7 = 70 and 9000 & 0x7F = 40.
        s[6] = static_cast<std::uint8_t>((tag_payload >> 21) & 0x7F);
        s[7] = static_cast<std::uint8_t>((tag_payload >> 14) & 0x7F);
        s[8] = static_cast<std::uint8_t>((tag_payload >> 7) & 0x7F);
        s[9] = static_cast<std::uint8_t>(tag_payload & 0x7F);
        // A tag body full of sync-like bytes must not be taken for frames.
        for (std::size_t i = 10; i < s.size(); i += 2) s[i] = 0xFF;
        append(&s, cbr_stream(12));
        const std::string path = write_temp("tagged.mp3", s);
        int offset = -1, vbr = -1;
        EXPECT_EQ(mp3_check_file(path.c_str(), &offset, &vbr), 0) << tag_payload;
        // The offset counts from the file start: the 10-byte tag header plus the payload.
        EXPECT_EQ(offset, 10 + tag_payload);
        Mp3FileInfo info{};
        ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
        EXPECT_EQ(info.frame_bytes, 417);
        // file_bytes covers the whole file, tag included.
        EXPECT_EQ(info.file_bytes, static_cast<std::int32_t>(s.size()));
    }
}

TEST(Mp3Analysis, VbrHeaderSearchCoversPositionsUpTo499) {
    struct Case {
        const char* tag;
        int position;
        int expected_tag;
        std::int32_t expected_frames;
    };
    // Xing at 36 sits right after the 4-byte header and 32 bytes of MPEG-1 stereo side info. The
    // lower-case "xing" is still found at 499, the last position searched. At 500 the tag is not
    // found, so vbr_tag stays 0 and vbr_frames keeps its -7. VBRI gives tag code 1 and Xing gives
    // 2.
    const Case cases[] = {
        {"Xing", 36, 2, 1234}, {"xing", 499, 2, 1234}, {"Xing", 500, 0, -7},
        {"VBRI", 36, 1, 1234}, {"VBRI", 499, 1, 1234},
    };
    for (const Case& c : cases) {
        Bytes s = cbr_stream(20);
        std::memcpy(&s[static_cast<std::size_t>(c.position)], c.tag, 4);
        // The frame count lies 8 bytes after "Xing" (past the 4-byte flags word, which stays zero
        // here) and 14 bytes after "VBRI".
        const int count_at = c.position + (c.tag[0] == 'V' ? 14 : 8);
        // The count is big-endian: 0x04D2 = 1234.
        const std::uint8_t frames[4] = {0, 0, 0x04, 0xD2};  // 1234
        std::memcpy(&s[static_cast<std::size_t>(count_at)], frames, 4);
        const std::string path = write_temp("vbr.mp3", s);
        Mp3FileInfo info{};
        info.vbr_frames = -7;  // untouched without a VBR header
        ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
        EXPECT_EQ(info.vbr_tag, c.expected_tag) << c.tag << " at " << c.position;
        EXPECT_EQ(info.vbr_frames, c.expected_frames) << c.tag << " at " << c.position;
        int offset = -1, vbr = -1;
        EXPECT_EQ(mp3_check_file(path.c_str(), &offset, &vbr), 0);
        // The check reports the same tag code through vbr.
        EXPECT_EQ(vbr, c.expected_tag);
    }
}

TEST(Mp3Analysis, VbrFramesOfDifferentBitRatesAreAccepted) {
    // 128 and 160 kbit/s frames alternate; byte 3 is the same throughout.
    Bytes s;
    for (int i = 0; i < 10; ++i) {
        append(&s, frame(0x90, 417));
        // 522 is 144 * 160000 / 44100 = 522.4, rounded down, for index 10.
        append(&s, frame(0xA0, 522));
    }
    const std::string path = write_temp("vbr-rates.mp3", s);
    Mp3FileInfo info{};
    ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
    EXPECT_EQ(info.frame_bytes, 417);   // the first frame's own length
    EXPECT_EQ(info.bitrate_kbps, 160);  // read from the confirming (second) header
}

TEST(Mp3Analysis, FreeFormatIsFoundButHasNoBitRate) {
    Bytes s;
    // Bit-rate index 0 is free format; the frames are found from their 300-byte spacing alone.
    for (int i = 0; i < 20; ++i) append(&s, frame(0x00, 300));
    const std::string path = write_temp("free.mp3", s);
    Mp3FileInfo info{};
    ASSERT_EQ(mp3_get_file_info(path.c_str(), &info), 0);
    EXPECT_EQ(info.bitrate_kbps, 0);
    EXPECT_EQ(info.frame_bytes, 300);
    EXPECT_EQ(mp3_play_time_s(info, 42), 42);  // left as it was
}

TEST(Mp3Analysis, LongFramesAreFoundBeyondTheDistanceLimit) {
    // 320 kbit/s at 44.1 kHz: 1044-byte frames, longer than either distance limit.
    Bytes s;
    // Index 14 is 320 kbit/s, and 144 * 320000 / 44100 = 1044.9, which rounds down to 1044.
    for (int i = 0; i < 8; ++i) append(&s, frame(0xE0, 1044));
    // Both the default limit and kLyricsFirstFrameMaxDistance still return offset 0.
    EXPECT_EQ(mp3_find_first_frame(s.data(), static_cast<int>(s.size())), 0);
    EXPECT_EQ(
        mp3_find_first_frame(s.data(), static_cast<int>(s.size()), kLyricsFirstFrameMaxDistance),
        0);
    // A stream the first pass accepts keeps its offset whatever the limit.
    Bytes lead(50, 0);
    append(&lead, cbr_stream(10));
    EXPECT_EQ(mp3_find_first_frame(lead.data(), static_cast<int>(lead.size()), 800), 50);
    EXPECT_EQ(mp3_find_first_frame(lead.data(), static_cast<int>(lead.size()), 1000), 50);
}

TEST(Mp3Analysis, LyricsDistanceLimitOnlyTriesShorterDistances) {
    // Headers at 0, 900 and 1800 (equal spacing 900) and at 2200 and 3100 and 4000
    // (spacing 900 again): the 1000 limit confirms the candidate at 0, while the 800 limit
    // first tries the short distances and finds no equal spacing below 800.
    Bytes s(6000, 0x22);
    const Bytes h = frame(0x90, 4);
    for (int at : {0, 900, 1800}) std::memcpy(&s[static_cast<std::size_t>(at)], h.data(), 4);
    Bytes close = s;
    // This copy adds headers at 3000, 3700 and 4400, evenly spaced at 700. The 1000 limit accepts
    // the 900 spacing from offset 0. The 800 limit rejects that spacing and settles on 3000.
    for (int at : {3000, 3700, 4400})
        std::memcpy(&close[static_cast<std::size_t>(at)], h.data(), 4);
    const int n = static_cast<int>(close.size());
    EXPECT_EQ(mp3_find_first_frame(close.data(), n, 1000), 0);
    EXPECT_EQ(mp3_find_first_frame(close.data(), n, 800), 3000);
}

TEST(Mp3Analysis, ModifiedTimeIsUtc) {
    const std::string path = write_temp("time.mp3", cbr_stream(20));
    std::tm when{};
    // 2007-03-03 08:05:09 UTC; tm_mon counts from 0, so 2 is March, and timegm reads the fields as
    // UTC.
    when.tm_year = 2007 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 3;
    when.tm_hour = 8;
    when.tm_min = 5;
    when.tm_sec = 9;
    const std::time_t t = timegm(&when);
    // The same time is set as both access and modification time.
    utimbuf times{t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    // Shanghai is UTC+8, so a local-time result would read 16:05:09; the expected string shows the
    // modification time is formatted in UTC.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    Mp3FileInfo info{};
    const int rc = mp3_get_file_info(path.c_str(), &info);
    // TZ is restored before any ASSERT can return early, so a failure does not leave the process
    // in the Shanghai zone.
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(info.modified, "2007-03-03 08:05:09");
}

TEST(Mp3Analysis, PlayTimeAndFrameCountRules) {
    Mp3FileInfo cbr{};
    cbr.bitrate_kbps = 128;
    cbr.file_bytes = 3000000;
    cbr.frame_bytes = 417;
    // 3000000 * 8 = 24000000, and 24000000 / 131072 = 183.1, so 183. The divisor is 128 * 1024.
    EXPECT_EQ(mp3_play_time_s(cbr, -1), 183);  // 3000000 * 8 / 131072
    // Without a VBR tag the frame count is file_bytes / frame_bytes, which is 7194 here.
    EXPECT_EQ(mp3_frame_count(cbr), 3000000u / 417u);

    Mp3FileInfo vbr = cbr;
    vbr.vbr_tag = 2;
    vbr.vbr_frames = 10000;
    vbr.samples_per_frame = 1152;
    vbr.sample_rate = 44100;
    // 10000 * 1152 / 44100 = 261.2, so 261; with a VBR tag the play time comes from the tag's
    // frame count.
    EXPECT_EQ(mp3_play_time_s(vbr, -1), 261);  // 10000 * 1152 / 44100
    EXPECT_EQ(mp3_frame_count(vbr), 10000u);

    // Files above 512 MiB do not wrap the CBR arithmetic.
    Mp3FileInfo big = cbr;
    big.file_bytes = 1500000000;
    // 1500000000 * 8 = 12e9 exceeds 32 bits; the expected 91552 is 12e9 / 131072 = 91552.7,
    // rounded down.
    EXPECT_EQ(mp3_play_time_s(big, -1), 91552);

    Mp3FileInfo none{};
    // An all-zero info, with frame_bytes 0, must give 0 frames.
    EXPECT_EQ(mp3_frame_count(none), 0u);
}

}  // namespace
}  // namespace karivo
