// Output names and WAV outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "output/output_limits.h"
#include "output/output_naming.h"
#include "output/output_writer.h"
#include "output/wav_writer.h"
#include "tests/output/output_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::le32_at;

// Each case is checked against a literal name: date as YYYYMMDD, a blank, the hour with no leading
// zero, then minutes 12 and seconds 36 from start_time. For example, hour 6 gives "61236" and hour
// 14 gives "141236". The kind picks the prefix and output_extension picks the suffix.
TEST(OutputNaming, PatternsForEveryTypeKindAndHour) {
    struct Case {
        OutputKind kind;
        OutputType type;
        int hour;
        const char* expected;
    };
    const Case cases[] = {
        {OutputKind::kRecording, OutputType::kMp3, 6, "/r/录音20110324 61236.mp3"},
        {OutputKind::kRecording, OutputType::kMp3, 14, "/r/录音20110324 141236.mp3"},
        {OutputKind::kRecording, OutputType::kWav, 0, "/r/录音20110324 01236.wav"},
        {OutputKind::kRecording, OutputType::kFlv, 9, "/r/录音20110324 91236.flv"},
        {OutputKind::kRecording, OutputType::kExe, 10, "/r/录音20110324 101236.exe"},
        {OutputKind::kRecording, OutputType::kAvi, 23, "/r/录音20110324 231236.avi"},
        {OutputKind::kMix, OutputType::kMp3, 0, "/r/混合20110324 01236.mp3"},
        {OutputKind::kMix, OutputType::kWav, 6, "/r/混合20110324 61236.wav"},
        {OutputKind::kMix, OutputType::kAvi, 6, "/r/混合20110324 61236.avi"},
    };
    for (const Case& c : cases) {
        // start_time fixes 24 March 2011 at 12:36 past the given hour, so only the hour digits
        // differ between cases.
        std::tm t = test::start_time(c.hour);
        EXPECT_EQ(format_output_name("/r/", c.kind, t, output_extension(c.type)), c.expected);
    }
    // Midnight on New Year's day: a blank and a single zero for the hour.
    std::tm ny{};
    // tm_year counts from 1900, so 111 is 2011; tm_mon stays 0 (January) and every time field
    // stays 0 from the value-initialisation.
    ny.tm_year = 111;
    ny.tm_mday = 1;
    // With an empty directory, nothing comes before the prefix. Minutes and seconds are two digits
    // here, so 0:00:00 gives "0" + "00" + "00" = "00000".
    EXPECT_EQ(format_output_name("", OutputKind::kRecording, ny, ".wav"), "录音20110101 00000.wav");
}

// Only FLV gets a temp_path: the same stem with ".dat". The second call reuses the same
// OutputNames for MP3 and checks that temp_path is reset to empty rather than kept from the FLV
// call.
TEST(OutputNaming, FlvHasTemporaryName) {
    OutputNames names;
    const std::string dir = test::fresh_dir("names");
    // The expected paths are dir plus the name with nothing between, so the directory from
    // fresh_dir already ends with a separator.
    ASSERT_EQ(make_output_name(OutputKind::kMix, OutputType::kFlv, test::start_time(), dir, &names),
              OutputNameResult::kOk);
    EXPECT_EQ(names.output_path, dir + "混合20110324 61236.flv");
    EXPECT_EQ(names.temp_path, dir + "混合20110324 61236.dat");
    ASSERT_EQ(make_output_name(OutputKind::kMix, OutputType::kMp3, test::start_time(), dir, &names),
              OutputNameResult::kOk);
    EXPECT_EQ(names.temp_path, "");
}

// All three writers use the same spec and start time, so each open collides with the files
// finished by the earlier iterations. The counter starts at _2 and goes before the extension.
TEST(OutputNaming, ExistingNameGetsNumberBeforeExtension) {
    const std::string dir = test::fresh_dir("unique");
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        OutputWriter w;
        ASSERT_EQ(w.open(test::make_spec(OutputType::kWav, dir)), OutputStatus::kOk);
        paths.push_back(w.output_path());
        // finish(0) leaves a header-only file on disk, which is what makes the next open see the
        // name as taken.
        EXPECT_EQ(w.finish(0), OutputStatus::kOk);
    }
    EXPECT_EQ(paths[0], dir + "录音20110324 61236.wav");
    EXPECT_EQ(paths[1], dir + "录音20110324 61236_2.wav");
    EXPECT_EQ(paths[2], dir + "录音20110324 61236_3.wav");
    // For FLV a leftover temporary file also counts as taken.
    test::write_file(dir + "录音20110324 61236.dat", {1});
    OutputNames names;
    ASSERT_EQ(
        make_output_name(OutputKind::kRecording, OutputType::kFlv, test::start_time(), dir, &names),
        OutputNameResult::kOk);
    // The .wav files, including _2 and _3, do not block the .flv name, since the result is _2 and
    // not _4. Only the .dat file forces the number, and output and temp path share it.
    EXPECT_EQ(names.output_path, dir + "录音20110324 61236_2.flv");
    EXPECT_EQ(names.temp_path, dir + "录音20110324 61236_2.dat");
}

TEST(OutputNaming, NameBeyondBufferRefusesToOpen) {
    // 511 bytes plus the NUL fit the buffers; one more byte does not.
    const std::string base = test::fresh_dir("long");
    // size() counts UTF-8 bytes, not characters, so the two-character prefix adds more than two
    // bytes to the limit arithmetic.
    const std::size_t name_bytes = std::string("录音20110324 61236.wav").size();
    for (std::size_t total : {std::size_t{511}, std::size_t{512}}) {
        std::string dir = base;
        const std::size_t pad = total - name_bytes - dir.size() - 1;
        std::string sub(pad, 'd');
        // Split into path components short enough for the file system.
        for (std::size_t i = 200; i < sub.size(); i += 201) sub[i] = '/';
        dir += sub + "/";
        ASSERT_EQ(test::run_command("mkdir -p '" + dir + "'"), 0);
        OutputWriter w;
        const OutputStatus s = w.open(test::make_spec(OutputType::kWav, dir));
        if (total == 511) {
            EXPECT_EQ(s, OutputStatus::kOk);
            // Exactly 511 bytes of path is accepted, which checks the boundary from the side that
            // still opens.
            EXPECT_EQ(w.output_path().size(), 511u);
        } else {
            EXPECT_EQ(s, OutputStatus::kOpenFailed);
            // At 512 bytes the open fails and the writer is left closed.
            EXPECT_FALSE(w.is_open());
        }
    }
}

TEST(OutputNaming, MissingFolderFailsToOpen) {
    OutputWriter w;
    // The same missing folder gives a status that depends on the type: kOpenFailed for MP3 but
    // kAviOpenFailed for AVI.
    EXPECT_EQ(w.open(test::make_spec(OutputType::kMp3, "/nonexistent-karivo/")),
              OutputStatus::kOpenFailed);
    EXPECT_EQ(w.open(test::make_spec(OutputType::kAvi, "/nonexistent-karivo/")),
              OutputStatus::kAviOpenFailed);
}

TEST(WavOutput, HeaderFieldsAndEmptyFile) {
    std::uint8_t h[kWavHeaderBytes];
    // The header describes one channel at 22050 Hz with 1000 data bytes. RIFF size = 1000 + 36 =
    // 1036, byte rate = 22050 × 1 × 2 = 44100, block align = 1 × 2 = 2. The header is 44 bytes: 12
    // for RIFF, 24 for fmt and 8 for the data chunk header.
    wav_build_header(h, 1, 22050, 1000);
    const std::vector<std::uint8_t> b(h, h + sizeof h);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32_at(b, 4), 1036u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32_at(b, 16), 16u);
    EXPECT_EQ(test::le16_at(b, 20), 1);
    EXPECT_EQ(test::le16_at(b, 22), 1);
    EXPECT_EQ(le32_at(b, 24), 22050u);
    EXPECT_EQ(le32_at(b, 28), 44100u);
    EXPECT_EQ(test::le16_at(b, 32), 2);
    EXPECT_EQ(test::le16_at(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32_at(b, 40), 1000u);

    const std::string dir = test::fresh_dir("wav0");
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kWav, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    // Finishing with no PCM leaves only the 44-byte header, with RIFF size 36 and data size 0.
    EXPECT_EQ(w.finish(0), OutputStatus::kOk);
    const auto f = test::read_file(path);
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(le32_at(f, 4), 36u);
    EXPECT_EQ(le32_at(f, 40), 0u);
}

TEST(WavOutput, SamplesReadBackBySox) {
    if (!test::have_tool("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string dir = test::fresh_dir("wavsox");
    // 1.5 s at 22050 Hz mono is 33075 samples, or 66150 bytes. That splits into exactly 15 blocks
    // of 4410 bytes, each 0.1 s at 2 bytes per sample.
    const auto tone = test::make_tone(1000.0, 1.5, 22050, 1);
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kWav, dir, 22050, 1)), OutputStatus::kOk);
    const std::string path = w.output_path();
    // Blocks of about 0.1 s as a recording delivers them.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tone.data());
    // tone holds 16-bit samples, so its byte length is twice its element count.
    const std::size_t total = tone.size() * 2;
    for (std::size_t at = 0; at < total; at += 4410)
        ASSERT_EQ(w.write_pcm(bytes + at, std::min<std::size_t>(4410, total - at)),
                  OutputStatus::kOk);
    ASSERT_EQ(w.finish(total), OutputStatus::kOk);
    std::string out;
    // sox --i -s prints the sample count, which must match the tone length; read_pcm16 then
    // compares every sample.
    ASSERT_EQ(test::run_command("sox --i -s '" + path + "'", &out), 0);
    EXPECT_EQ(std::stoul(out), tone.size());
    EXPECT_EQ(test::read_pcm16(path), tone);
}

TEST(WavOutput, SizeFieldsFollowTheRecordingWhileItRuns) {
    const std::string dir = test::fresh_dir("wavlive");
    const int rate = 8000;
    // 8000 Hz × 2 channels × 2 bytes = 32000 bytes per second. Blocks are 3200 bytes (0.1 s), and
    // the 25 blocks come to 80000 bytes (2.5 s).
    const std::size_t second = rate * 2 * 2;
    std::vector<std::uint8_t> block(second / 10, 0x11);
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kWav, dir, rate, 2)), OutputStatus::kOk);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(w.write_pcm(block.data(), block.size()), OutputStatus::kOk);
    // Not finished: a crash now keeps what the header already describes.
    const auto f = test::read_file(w.output_path());
    const std::uint32_t data = le32_at(f, 40);
    // While writing is still running, the header must already cover at least 2 s (64000 bytes),
    // but never more than is on disk. The RIFF size must agree with it, so some lag behind the
    // file is allowed but no overstatement.
    EXPECT_GE(data, 2 * second);
    EXPECT_LE(data, f.size() - 44);
    EXPECT_EQ(le32_at(f, 4), data + 36);
    // The status of finish is not checked; the call only closes the writer.
    w.finish(25 * block.size());
}

TEST(WavOutput, StopsAtTheSizeLimitWithAValidFile) {
    // The real limit is the largest frame-aligned size whose RIFF size fits 32 bits.
    EXPECT_EQ(wav_max_data_bytes(4), 0xFFFFFFFFull - 36 - (0xFFFFFFFFull - 36) % 4);
    EXPECT_EQ(output_wav_data_limit(2), 0xFFFFFFFFull - 36 - (0xFFFFFFFFull - 36) % 2);
    // A small stand-in limit shows the behaviour at the limit.
    output_set_wav_limit_override(10002);
    const std::string dir = test::fresh_dir("wavlimit");
    std::vector<std::uint8_t> block(4000, 0x22);
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kWav, dir, 8000, 2)), OutputStatus::kOk);
    EXPECT_EQ(w.write_pcm(block.data(), block.size()), OutputStatus::kOk);
    EXPECT_EQ(w.write_pcm(block.data(), block.size()), OutputStatus::kOk);
    EXPECT_EQ(w.write_pcm(block.data(), block.size()), OutputStatus::kLimitReached);
    EXPECT_EQ(w.write_pcm(block.data(), block.size()), OutputStatus::kLimitReached);
    const std::string path = w.output_path();
    // finish is given 16000, the total that was offered, yet the header shows the 10000 actually
    // stored.
    EXPECT_EQ(w.finish(16000), OutputStatus::kOk);
    // Set back to 0 as soon as the writer is done, before the file checks.
    output_set_wav_limit_override(0);
    const auto f = test::read_file(path);
    EXPECT_EQ(f.size(), 44u + 10000u);  // whole frames of 4 bytes
    EXPECT_EQ(le32_at(f, 40), 10000u);
    EXPECT_EQ(le32_at(f, 4), 10036u);
}

}  // namespace
}  // namespace karivo
