// karivo-cli info and decode, run as a user would, with sox and the conformance
// references judging the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {
namespace {

// bin_dir's string is joined directly to the binary name.
std::string cli() { return karivo::test::bin_dir() + "karivo-cli"; }

// Tests skip instead of failing when the binary is absent or not executable.
bool have_cli() { return access(cli().c_str(), X_OK) == 0; }

TEST(Mp3Cli, InfoPrintsEveryFieldAndPlayTime) {
    if (!have_cli()) GTEST_SKIP() << "karivo-cli is not built";
    // encode_with_lame returns an empty buffer when lame cannot run, which the next line treats as
    // a skip.
    const auto mp3 = encode_with_lame(make_music(2.0, 44100, 2), 44100, 2, "-b 128");
    if (mp3.empty()) GTEST_SKIP() << "lame is not installed";
    const std::string path = karivo::test::fresh_dir("cli") + "song.mp3";
    karivo::test::write_file(path, mp3);
    std::string out;
    ASSERT_EQ(karivo::test::run_command("'" + cli() + "' info '" + path + "'", &out), 0);
    // Each field is matched with its trailing newline, so "channels: 2" cannot match a longer
    // value such as "channels: 20".
    for (const char* line :
         {"bitrate_kbps: 128\n", "frame_bytes: 417\n", "sample_rate: 44100\n", "channels: 2\n",
          "channel_mode: 1\n", "copyright: 0\n", "original: 1\n", "vbr_tag: 0\n",
          "samples_per_frame: 1152\n", "vbr_frames: 0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
    EXPECT_NE(out.find("file_bytes: " + std::to_string(mp3.size()) + "\n"), std::string::npos);
    // Only the "20" century prefix is checked, since the time is whenever the file was written.
    EXPECT_NE(out.find("modified: 20"), std::string::npos);
    // 2 s at 128 kbit/s: file_bytes * 8 / 131072 rounds down to 1 or 2.
    const std::string expected_time =
        "play_time_s: " + std::to_string(mp3.size() * 8 / 131072) + "\n";
    EXPECT_NE(out.find(expected_time), std::string::npos) << out;

    std::string err;
    const std::string text = karivo::test::fresh_dir("cli") + "text.mp3";
    karivo::test::write_text(text, std::string(3000, 'x'));
    // 2>&1 merges the error message into the captured output; a non-MP3 file must give exit code
    // 1.
    EXPECT_EQ(karivo::test::run_command("'" + cli() + "' info '" + text + "' 2>&1", &err), 1);
    EXPECT_NE(err.find("不是MP3类型文件"), std::string::npos) << err;
}

TEST(Mp3Cli, DecodeWritesWavAndRawPcm) {
    if (!have_cli()) GTEST_SKIP() << "karivo-cli is not built";
    const std::string data = karivo::test::testdata_dir();
    if (data.empty()) GTEST_SKIP() << "shared test data (testdata/mpeg) is absent";
    const std::string dir = karivo::test::fresh_dir("cli");
    const std::string bit = data + "mpeg/M2L3_compl24.bit";
    const auto reference = karivo::test::read_pcm16(data + "mpeg/M2L3_compl24.pcm");
    // Both the "sd" decoder and "auto" must reproduce the MPEG-2 Layer III reference at 24000 Hz.
    for (const char* decoder : {"sd", "auto"}) {
        ASSERT_EQ(karivo::test::run_command("'" + cli() + "' decode '" + bit + "' '" + dir +
                                            "out.wav' --decoder " + decoder),
                  0);
        if (karivo::test::have_tool("sox")) {
            std::string info;
            karivo::test::run_command("soxi -r '" + dir + "out.wav'", &info);
            EXPECT_EQ(info, "24000\n");
            karivo::test::run_command("soxi -c '" + dir + "out.wav'", &info);
            // The expected text holds both lines, so run_command appends to `info` rather than
            // replacing it.
            EXPECT_EQ(info, "24000\n1\n");
        }
        const PcmDifference d = compare_pcm(karivo::test::read_pcm16(dir + "out.wav"), reference);
        // Each sample may differ from the reference by at most 1.
        EXPECT_LE(d.max_abs, 1) << decoder;
        // The comparison must cover every reference sample, so the output is at least as long as
        // the reference.
        EXPECT_EQ(d.compared, reference.size());
    }
    // Raw PCM to the standard output.
    ASSERT_EQ(
        karivo::test::run_command("'" + cli() + "' decode '" + bit + "' - > '" + dir + "out.pcm'"),
        0);
    EXPECT_LE(compare_pcm(karivo::test::read_pcm16(dir + "out.pcm"), reference).max_abs, 1);
    // A file that is no MP3 fails with exit code 1.
    EXPECT_EQ(karivo::test::run_command("'" + cli() + "' decode /etc/hostname '" + dir +
                                        "x.pcm' 2>/dev/null"),
              1);
}

}  // namespace
}  // namespace karivo::mp3sd_test
