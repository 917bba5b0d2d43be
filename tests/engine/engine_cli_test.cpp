// karivo-cli's mix-engine commands as a user runs them: status texts, "output: PATH"
// last, exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/engine/engine_mix_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

class EngineCli : public ::testing::Test {
protected:
    // Skips rather than fails when the tools or the built karivo-cli are absent. Each test gets
    // fresh input and home folders.
    void SetUp() override {
        if (!test::have_mix_tools()) GTEST_SKIP() << "sox, lame and mpg123 are needed";
        cli_ = test::bin_dir() + "/karivo-cli";
        if (test::read_file(cli_).empty()) GTEST_SKIP() << "karivo-cli is not built";
        dir_ = test::fresh_dir("cli");
        home_ = test::fresh_dir("clihome");
    }
    // Runs karivo-cli on the virtual device; returns the exit code, stdout in *out.
    int cli(const std::string& args, std::string* out, double speed = 100) {
        std::ostringstream cmd;
        // Every call redirects stderr into the same stderr.txt and overwrites it, so a test reads
        // the error text of its latest call only.
        cmd << "'" << cli_ << "' --home '" << home_ << "' --audio virtual --speed " << speed << " "
            << args << " 2>'" << dir_ << "stderr.txt'";
        return test::run_command(cmd.str(), out);
    }
    static std::string last_line(const std::string& text) {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        const std::size_t nl = t.rfind('\n');
        return nl == std::string::npos ? t : t.substr(nl + 1);
    }
    std::string cli_, dir_, home_;
};

TEST_F(EngineCli, CommandsPrintTheirTextsAndTheOutputLast) {
    const std::string a = test::make_tone_mp3(dir_, "a", 440, 2, 44100, 2);
    const std::string b = test::make_tone_mp3(dir_, "b", 660, 3, 44100, 2);
    struct Case {
        std::string args;
        std::string first_text;  // the first status text begins so
        bool writes;
    } cases[] = {
        {"transcode '" + a + "' --type wav", "话筒与" + a + "混音生成MP3文件", true},
        {"record-mix '" + a + "' --type wav --vocal-cut 200,6 --gain 24,16 --filter 300,3200",
         "话筒与" + a + "混音生成MP3文件", true},
        {"mix '" + a + "' '" + b + "' --record --type wav", "混音录制2个MP3文件生成", true},
        {"mix '" + a + "' '" + b + "'", "混音播放2个MP3文件 [0/", false},
        {"play '" + a + "' --fast", "播放MP3文件" + a + " [0/", false},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(cli(c.args, &out), 0) << c.args << "\n" << out;
        // Position 0 means the output begins with this text, not merely contains it.
        EXPECT_EQ(out.find(c.first_text), 0u) << c.args << "\n" << out;
        const std::string last = last_line(out);
        if (c.writes) {
            ASSERT_EQ(last.rfind("output: ", 0), 0u) << c.args << "\n" << out;
            test::DecodedAudio audio;
            // Drops the 8 characters of "output: " to get the written path.
            EXPECT_TRUE(test::decode_output(last.substr(8), &audio)) << last;
            EXPECT_GT(audio.seconds(), 1.5);
        } else {
            // Play-only commands must not print an output line anywhere in their output.
            EXPECT_EQ(out.find("output: "), std::string::npos) << c.args;
        }
    }
}

TEST_F(EngineCli, RefusalsAndUsageErrors) {
    const std::string text = dir_ + "text.mp3";
    // A .mp3 name holding 5000 bytes of text must be refused with exit code 1, and its message
    // must go to stderr.
    test::write_text(text, std::string(5000, 'x'));
    std::string out;
    EXPECT_EQ(cli("transcode '" + text + "'", &out), 1);
    EXPECT_NE(test::read_text(dir_ + "stderr.txt").find("请选择需转录的MP3文件"),
              std::string::npos);
    for (const char* args :
         {"transcode", "play a.mp3 --gain 50,20", "record-mix x.mp3 --vocal-cut 900,6",
          "mix --type ogg a.mp3", "mix 1 2 3 4 5 6 --bogus"})
        EXPECT_EQ(cli(args, &out), 2) << args;
    const std::string a = test::make_tone_mp3(dir_, "six", 440, 1, 44100, 2);
    // Six copies of one valid file are refused with exit code 1 and a message, so the file count
    // alone decides this case.
    EXPECT_EQ(
        cli("mix '" + a + "' '" + a + "' '" + a + "' '" + a + "' '" + a + "' '" + a + "'", &out),
        1);
    EXPECT_NE(test::read_text(dir_ + "stderr.txt").find("选择混音播放的MP3文件太多"),
              std::string::npos);
}

TEST_F(EngineCli, DemoMakesASongAndRecordMixesIt) {
    std::string out;
    // The demo runs at speed 20 rather than the default 100, and its written output should last
    // about 4 s.
    ASSERT_EQ(cli("demo", &out, 20), 0) << out;
    EXPECT_NE(out.find("song: "), std::string::npos);
    EXPECT_NE(out.find("holds: "), std::string::npos);
    const std::string last = last_line(out);
    ASSERT_EQ(last.rfind("output: ", 0), 0u) << out;
    test::DecodedAudio audio;
    ASSERT_TRUE(test::decode_output(last.substr(8), &audio));
    EXPECT_NEAR(audio.seconds(), 4.0, 0.3);
    // The voice (around 220 Hz) is in the mix beside the song's notes.
    EXPECT_GT(test::tone_level(audio, 0, 261.63, 0.1, 0.4), 1e-4);
}

}  // namespace
}  // namespace karivo
