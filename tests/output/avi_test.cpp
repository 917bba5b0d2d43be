// AVI outputs: the header layout, chunks and index, the size limit, reading back, and
// outside tools reading our files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "output/avi_file.h"
#include "output/output_writer.h"
#include "tests/output/output_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::le16_at;
using test::le32_at;

// Returns the four bytes at offset at as a string, for comparing chunk codes. It does no bounds
// check, so at + 4 must not exceed the buffer's size.
std::string code_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Writes an odd-sized and an even-sized audio chunk, then checks the whole header at fixed
// offsets. The header area spans the first 2048 bytes, so the movi data starts at 2048.
TEST(AviWriter, HeaderWithAudioStream) {
    const std::string path = test::fresh_dir("avihdr") + "a.avi";
    AviFile* avi = avi_create(path.c_str());
    ASSERT_NE(avi, nullptr);
    // At 128 kbps the byte rate is 128000 / 8 = 16000, the value expected at offsets 264 and 320
    // below.
    avi_set_audio(avi, 2, 44100, 16, kAviFormatMp3, 128);
    const std::uint8_t odd[5] = {0xFF, 0xFB, 1, 2, 3};
    const std::uint8_t even[4] = {0xFF, 0xFB, 4, 5};
    ASSERT_EQ(avi_write_audio(avi, odd, 5, 4608), 0);
    ASSERT_EQ(avi_write_audio(avi, even, 4, 4608), 0);
    // Finishing first and closing afterwards writes the index once.
    ASSERT_EQ(avi_finish(avi), 0);
    // Once finished, the handle refuses further audio with -1.
    EXPECT_EQ(avi_write_audio(avi, even, 4, 4608), -1);
    ASSERT_EQ(avi_close(avi), 0);
    const auto f = test::read_file(path);
    // 2048 header, chunk of 5 padded to 6 (+8), chunk of 4 (+8), idx1 of two entries.
    const std::size_t movi_end = 2048 + 14 + 12;
    // The idx1 chunk adds an 8-byte header and 16 bytes per entry, so the file is 2074 + 8 + 32 =
    // 2114 bytes.
    ASSERT_EQ(f.size(), movi_end + 8 + 32);
    struct Field {
        std::size_t at;
        std::uint32_t value;
    };
    // The RIFF size leaves out its own 8-byte header. The hdrl LIST size, 308, runs from offset 20
    // to the JUNK chunk at 328. The JUNK size, 1700, fills up to 2036, where the movi LIST begins.
    // The movi size is 2074 - 2044 = 30: its fourcc plus chunks of 14 and 12 bytes. At 272,
    // integer division gives (5 + 4) / 4 = 2.
    const Field fields[] = {
        {4, static_cast<std::uint32_t>(f.size() - 8)},
        {16, 328 - 20},
        {28, 56},
        {32, 0},
        {36, 10000000},
        {44, 0x10010},  // index written
        {48, 0},
        {56, 2},
        {92, 124},
        {104, 64},
        {132, 1000000},
        {148, 0xFFFFFFFF},
        {176, 40},
        {180, 40},
        {224, 100},
        {236, 64},
        {244, 85},
        {260, 4},
        {264, 16000},
        {272, (5 + 4) / 4},  // MP3 bytes in units of the sample size
        {280, 0xFFFFFFFF},
        {284, 4},
        {308, 16},
        {316, 44100},
        {320, 16000},  // the MP3 byte rate
        {328 + 4, 2028 - 328},
        {2040, static_cast<std::uint32_t>(movi_end - 2044)},
    };
    // Each failing field reports its offset, so a shifted layout shows where the shift begins.
    for (const Field& fl : fields) EXPECT_EQ(le32_at(f, fl.at), fl.value) << "offset " << fl.at;
    // The 16-bit fields at 312, 314 and 326 hold the format, channel count and bit depth given to
    // avi_set_audio. 85 is what kAviFormatMp3 reads back as in the reopen test below.
    EXPECT_EQ(le16_at(f, 192), 1);
    EXPECT_EQ(le16_at(f, 194), 24);
    EXPECT_EQ(le16_at(f, 312), 85);
    EXPECT_EQ(le16_at(f, 314), 2);
    EXPECT_EQ(le16_at(f, 324), 4);
    EXPECT_EQ(le16_at(f, 326), 16);
    // The second audio chunk starts at 2062, which is 2048 plus an 8-byte chunk header plus 5 data
    // bytes padded to 6.
    const std::pair<std::size_t, const char*> codes[] = {
        {0, "RIFF"},       {8, "AVI "},    {12, "LIST"},   {20, "hdrl"},   {24, "avih"},
        {88, "LIST"},      {96, "strl"},   {100, "strh"},  {108, "vids"},  {172, "strf"},
        {220, "LIST"},     {228, "strl"},  {232, "strh"},  {240, "auds"},  {304, "strf"},
        {328, "JUNK"},     {2036, "LIST"}, {2044, "movi"}, {2048, "01wb"}, {2062, "01wb"},
        {movi_end, "idx1"}};
    for (const auto& [at, code] : codes) EXPECT_EQ(code_at(f, at), code) << "offset " << at;
    // The odd chunk is padded with a zero byte; the index keeps its real length.
    EXPECT_EQ(le32_at(f, 2052), 5u);
    // The pad byte sits right after the five data bytes, which start past the 8-byte chunk header
    // at 2056.
    EXPECT_EQ(f[2056 + 5], 0);
    // 32 bytes is two index entries of 16 bytes each.
    EXPECT_EQ(le32_at(f, movi_end + 4), 32u);
    EXPECT_EQ(code_at(f, movi_end + 8), "01wb");
    EXPECT_EQ(le32_at(f, movi_end + 8 + 4), 0u);     // flags
    // Index offsets here equal the chunks' positions in the file, 2048 and 2062.
    EXPECT_EQ(le32_at(f, movi_end + 8 + 8), 2048u);  // offset
    EXPECT_EQ(le32_at(f, movi_end + 8 + 12), 5u);    // unpadded length
    EXPECT_EQ(le32_at(f, movi_end + 24 + 8), 2062u);
    EXPECT_EQ(le32_at(f, movi_end + 24 + 12), 4u);
}

// Creating and closing with no chunk written still gives one stream, a shorter header and an index
// with no entries.
TEST(AviWriter, NoAudioGivesOneStreamAndShortHeader) {
    const std::string path = test::fresh_dir("avinone") + "n.avi";
    // An existing longer file is cut to the new length at close.
    test::write_file(path, std::vector<std::uint8_t>(10000, 0x55));
    AviFile* avi = avi_create(path.c_str());
    ASSERT_NE(avi, nullptr);
    avi_set_audio(avi, 2, 44100, 16, kAviFormatMp3, 128);
    ASSERT_EQ(avi_close(avi), 0);
    const auto f = test::read_file(path);
    // 2048 header bytes plus an empty idx1 chunk; nothing of the 10000 old bytes is left.
    ASSERT_EQ(f.size(), 2048u + 8u);
    // The hdrl list now ends at 220, so its LIST size is 200, and JUNK moves from 328 to 220.
    EXPECT_EQ(le32_at(f, 16), 200u);
    EXPECT_EQ(le32_at(f, 56), 1u);
    EXPECT_EQ(code_at(f, 220), "JUNK");
    EXPECT_EQ(le32_at(f, 224), 2028u - 220u);
    // The movi LIST holds only its fourcc.
    EXPECT_EQ(le32_at(f, 2040), 4u);
    EXPECT_EQ(code_at(f, 2048), "idx1");
}

TEST(AviWriter, ErrorTextsAndReadOnlyHandle) {
    EXPECT_STREQ(avi_error_text(0), "aviout - No Error");
    EXPECT_STREQ(avi_error_text(1), "aviout - AVI file size limit reached");
    EXPECT_STREQ(avi_error_text(5), "aviout - Error writing index (file may still be useable)");
    EXPECT_STREQ(avi_error_text(13), "aviout - operation needs an index");
    // Codes 14 and -1 fall outside the known messages and share the unknown text.
    EXPECT_STREQ(avi_error_text(14), "aviout - Unknown Error");
    EXPECT_STREQ(avi_error_text(-1), "aviout - Unknown Error");
    const std::string dir = test::fresh_dir("avierr");
    // Creating a file in a folder that doesn't exist fails and leaves kAviOpenError for
    // avi_last_error.
    EXPECT_EQ(avi_create((dir + "missing/x.avi").c_str()), nullptr);
    EXPECT_EQ(avi_last_error(), kAviOpenError);
    test::write_file(dir + "riff.wav",
                     std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // A RIFF file of type WAVE is refused with kAviNotAvi.
    EXPECT_EQ(avi_open((dir + "riff.wav").c_str(), true), nullptr);
    EXPECT_EQ(avi_last_error(), kAviNotAvi);

    const std::string path = dir + "r.avi";
    AviFile* w = avi_create(path.c_str());
    ASSERT_NE(w, nullptr);
    avi_set_audio(w, 2, 44100, 16, kAviFormatMp3, 128);
    const std::uint8_t frame[4] = {0xFF, 0xFB, 0, 0};
    ASSERT_EQ(avi_write_audio(w, frame, 4, 4608), 0);
    ASSERT_EQ(avi_close(w), 0);
    AviFile* r = avi_open(path.c_str(), false);
    ASSERT_NE(r, nullptr);
    // A handle from avi_open refuses writes and sets kAviNotPermitted.
    EXPECT_EQ(avi_write_audio(r, frame, 4, 4608), -1);
    EXPECT_EQ(avi_last_error(), kAviNotPermitted);
    avi_set_audio(r, 1, 8000, 8, 1, 8);  // ignored when reading
    // The channel count read from the file, 2, survives the call.
    EXPECT_EQ(r->audio_channels, 2);
    EXPECT_EQ(avi_close(r), 0);
}

TEST(AviWriter, SizeLimitRefusesWithErrorOneAndKeepsFileValid) {
    const std::string path = test::fresh_dir("avilimit") + "l.avi";
    AviFile* avi = avi_create(path.c_str());
    ASSERT_NE(avi, nullptr);
    avi_set_audio(avi, 2, 44100, 16, kAviFormatMp3, 128);
    // The limit is 2048 + 324 + 8 + 48 = 2428. Each 100-byte chunk takes 108 bytes with its header
    // and 16 bytes in the index, and the index adds an 8-byte header. A fourth chunk would need
    // 2048 + 432 + 8 + 64 = 2552, which is over the limit, so writes 4 and 5 fail.
    avi->max_file_bytes = 2048 + 3 * 108 + 8 + 3 * 16;  // three chunks of 100 bytes and their index
    std::vector<std::uint8_t> chunk(100, 0);
    chunk[0] = 0xFF;
    int written = 0;
    for (int i = 0; i < 5; ++i) {
        if (avi_write_audio(avi, chunk.data(), 100, 4608) == 0) {
            ++written;
        } else {
            // Each refused write sets kAviSizeLimit.
            EXPECT_EQ(avi_last_error(), kAviSizeLimit);
        }
    }
    EXPECT_EQ(written, 3);
    ASSERT_EQ(avi_close(avi), 0);
    AviFile* r = avi_open(path.c_str(), true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->audio_chunks, 3);
    EXPECT_EQ(r->audio_bytes, 300u);
    // The closed file is exactly the limit, 2428 bytes, and reads back with its three chunks.
    EXPECT_EQ(test::read_file(path).size(), 2048u + 3 * 108 + 8 + 48);
    avi_close(r);
}

TEST(AviWriter, ReopenRebuildsIndexFromMoviList) {
    const std::string path = test::fresh_dir("aviidx") + "i.avi";
    AviFile* avi = avi_create(path.c_str());
    ASSERT_NE(avi, nullptr);
    avi_set_audio(avi, 1, 22050, 16, kAviFormatMp3, 64);
    std::vector<std::vector<std::uint8_t>> chunks;
    // The sizes mix odd and even lengths, one of them a single byte, so the reader must step over
    // pad bytes. Each chunk's content depends on its length and on the byte's position, so a chunk
    // read from the wrong place would differ.
    for (int n : {417, 418, 1, 200}) {
        std::vector<std::uint8_t> c(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + n);
        c[0] = 0xFF;
        ASSERT_EQ(avi_write_audio(avi, c.data(), n, 2304), 0);
        chunks.push_back(c);
    }
    ASSERT_EQ(avi_close(avi), 0);
    // Spoil the stored index: the reader must not trust it.
    auto f = test::read_file(path);
    // With four entries, idx1 takes up the last 8 + 64 bytes of the file.
    const std::size_t idx = f.size() - 8 - 4 * 16;
    ASSERT_EQ(code_at(f, idx), "idx1");
    for (std::size_t i = idx + 8; i < f.size(); ++i) f[i] = 0xEE;
    test::write_file(path, f);

    AviFile* r = avi_open(path.c_str(), true);
    ASSERT_NE(r, nullptr);
    // All four entries come back although the stored ones were overwritten, so the count comes
    // from scanning the movi list.
    EXPECT_EQ(r->n_idx, 4);
    EXPECT_EQ(std::string(r->audio_tag), "01wb");
    EXPECT_EQ(std::string(r->video_tag), "00db");
    EXPECT_EQ(r->audio_channels, 1);
    EXPECT_EQ(r->audio_rate, 22050);
    EXPECT_EQ(r->audio_bits, 16);
    EXPECT_EQ(r->audio_format, 85);
    ASSERT_EQ(r->audio_chunks, 4);
    EXPECT_EQ(r->audio_bytes, 417u + 418u + 1u + 200u);
    // bytes_before is the running total of earlier chunks: 417 + 418 = 835 before chunk 2.
    EXPECT_EQ(r->audio_index[2].bytes_before, 417u + 418u);
    std::vector<std::uint8_t> got;
    for (long i = 0; i < 4; ++i) {
        // Each read returns the unpadded length and the exact bytes written.
        ASSERT_EQ(avi_read_audio_chunk(r, i, &got),
                  static_cast<long>(chunks[static_cast<std::size_t>(i)].size()));
        EXPECT_EQ(got, chunks[static_cast<std::size_t>(i)]);
    }
    // Chunk 4 lies past the last one, so the read fails with -1.
    EXPECT_EQ(avi_read_audio_chunk(r, 4, &got), -1);
    EXPECT_EQ(avi_close(r), 0);
}

// Writes ten entries more than the index's first block holds, which forces it to grow once; the
// capacity doubles to twice the block.
TEST(AviWriter, IndexGrowsBeyondItsFirstBlock) {
    const std::string path = test::fresh_dir("avigrow") + "g.avi";
    AviFile* avi = avi_create(path.c_str());
    ASSERT_NE(avi, nullptr);
    avi_set_audio(avi, 2, 44100, 16, kAviFormatMp3, 128);
    const std::uint8_t chunk[2] = {0xFF, 0xFB};
    const int count = kAviIndexGrowEntries + 10;
    for (int i = 0; i < count; ++i) ASSERT_EQ(avi_write_audio(avi, chunk, 2, 4608), 0);
    EXPECT_EQ(avi->max_idx, 2 * kAviIndexGrowEntries);
    ASSERT_EQ(avi_close(avi), 0);
    const auto f = test::read_file(path);
    // Each 2-byte chunk takes 8 + 2 = 10 bytes and needs no padding, so movi ends at 2048 + 10 ×
    // count.
    const std::size_t movi_end = 2048 + 10 * static_cast<std::size_t>(count);
    EXPECT_EQ(code_at(f, movi_end), "idx1");
    EXPECT_EQ(le32_at(f, movi_end + 4), 16u * count);
    AviFile* r = avi_open(path.c_str(), true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->n_idx, count);
    EXPECT_EQ(r->audio_chunks, count);
    avi_close(r);
}

// ffprobe must recognise the stream, and ffmpeg's decode must match mpg123's decode of the same
// MP3 to within 2 per sample.
TEST(AviOutput, OutsideToolsReadTheMp3Stream) {
    if (!test::have_tool("ffprobe") || !test::have_tool("mpg123"))
        GTEST_SKIP() << "ffmpeg or mpg123 is not installed";
    const std::string dir = test::fresh_dir("aviff");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 2.0, 44100, 2, 128, &fx)) GTEST_SKIP() << "lame is missing";
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kAvi, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    ASSERT_EQ(test::write_fixture(&w, fx, 3), OutputStatus::kOk);
    // Every byte the fixture gave is counted as output.
    EXPECT_EQ(w.bytes_out(), fx.bytes.size());

    auto stream = test::ffprobe_audio_stream(path);
    EXPECT_EQ(stream["codec_name"], "mp3");
    EXPECT_EQ(stream["sample_rate"], "44100");
    EXPECT_EQ(stream["channels"], "2");
    EXPECT_EQ(stream["bit_rate"], "128000");
    // The stream header's length, in units of 4 bytes at 16000 bytes a second, gives the
    // stream's duration.
    const double frame_s = 1152.0 / 44100;
    const double expected_s = static_cast<double>(fx.frames.size()) * frame_s;
    ASSERT_FALSE(stream["nb_frames"].empty());
    EXPECT_NEAR(std::stod(stream["nb_frames"]) * 4 / 16000, expected_s, frame_s);
    const auto reference = test::mpg123_pcm(fx.mp3_path);
    const auto decoded = test::ffmpeg_pcm(path);
    ASSERT_FALSE(reference.empty());
    // The same sample count as the reference means ffmpeg dropped no frame and added none.
    EXPECT_EQ(decoded.size(), reference.size());
    EXPECT_NEAR(static_cast<double>(decoded.size()) / 2 / 44100, expected_s, frame_s);
    EXPECT_LE(test::max_abs_diff(decoded, reference), 2);
    // On failure, the file and ffmpeg's decode of it are kept for inspection.
    if (HasFailure()) {
        test::keep_for_review(path, "failed_output.avi");
        test::keep_for_review(path + ".ffmpeg.raw", "failed_output_avi_decoded.raw");
    }
}

}  // namespace
}  // namespace karivo
