// Whole recordings through `karivo-cli record` on the virtual capture device, with
// the results judged by sox, mpg123 and ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Result of one CLI run: the exit status, captured stdout, the stderr text read back from its
// file, and the path from the last "output: " line, left empty when no such line was printed.
struct CliRun {
    int status = -1;
    std::string out, err, output_path;
};

// Wraps the string in single quotes for the shell; a single quote inside it is not escaped, so
// arguments passed through here must not contain one.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs karivo-cli with its own home folder; `env` and `shell_prefix` go before it.
CliRun run_cli(const std::string& home, const std::string& input_wav, const std::string& speed,
               const std::string& args, const std::string& env = "",
               const std::string& shell_prefix = "") {
    CliRun run;
    const std::string cli = test::bin_dir() + "karivo-cli";
    const std::string err_file = home + "stderr.txt";
    // shell_prefix runs inside the same bash command as the CLI, so a ulimit or trap placed there
    // applies to the CLI process. env comes after KARIVO_AUDIO=virtual in the env call, so it can
    // add variables or override that one. Stderr goes to a file in home because run_command
    // captures only stdout.
    std::string cmd = "cd " + quote(home) + " && " + shell_prefix + " env KARIVO_AUDIO=virtual " +
                      env + " " + quote(cli) + " --home " + quote(home) +
                      " --audio virtual --speed " + speed + " --input " + quote(input_wav) +
                      " record " + args + " 2>" + quote(err_file);
    run.status = test::run_command("bash -c " + quote(cmd), &run.out);
    run.err = test::read_text(err_file);
    const std::string marker = "output: ";
    // rfind takes the last marker, so an earlier "output: " inside progress text is never taken
    // for the path. Trailing newlines are stripped so the path can be opened as it is.
    std::size_t at = run.out.rfind(marker);
    if (at != std::string::npos) {
        run.output_path = run.out.substr(at + marker.size());
        while (!run.output_path.empty() && run.output_path.back() == '\n')
            run.output_path.pop_back();
        // The path line is the last line.
        EXPECT_EQ(run.out.find('\n', at), run.out.size() - 1) << run.out;
    }
    return run;
}

void write_settings(const std::string& home, const std::string& lines) {
    // The settings file gets one section header, and the case's lines are appended as given, so
    // each line must end with its own newline. An empty string leaves a file holding only the
    // header.
    test::write_text(home + "orvandi.ini", "[VarnoMP3录音混音器]\n" + lines);
}

// Reads a little-endian 32-bit value, used here for the WAV size fields at offsets 4 and 40. The
// top byte is cast before the shift because an int shifted left by 24 would overflow for bytes of
// 0x80 and above. at + 3 must lie inside f.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// Samples (per channel) mpg123 decodes from an MP3 file, also written as WAV.
std::vector<std::int16_t> mpg123_decode(const std::string& mp3, const std::string& wav) {
    // -w writes the decoded audio as WAV. A non-zero status fails the test, but the function still
    // goes on to read the WAV.
    EXPECT_EQ(test::run_command("mpg123 -q -w " + quote(wav) + " " + quote(mp3) + " 2>&1"), 0);
    return test::read_pcm16(wav);
}

double ffprobe_duration_s(const std::string& path) {
    std::string out;
    test::run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(path),
                      &out);
    // Returns -1 when ffprobe prints nothing, so an unreadable file fails every duration check.
    // atof parses the leading number of the printed line.
    return out.empty() ? -1.0 : std::atof(out.c_str());
}

class RecordingCliTest : public testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        // A missing binary counts as a failure, but missing analysis tools only skip the test.
        if (stat((test::bin_dir() + "karivo-cli").c_str(), &st) != 0)
            GTEST_FAIL() << "karivo-cli is not built in " << test::bin_dir();
        for (const char* tool : {"sox", "mpg123", "ffprobe"})
            if (!test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
        home = test::fresh_dir("rec-cli");
        // 2.5 s of 440 Hz with a quieter 1000 Hz beside it: every byte differs from its
        // neighbours, so a lost or doubled block shows.
        auto a = test::make_tone(440, 2.5, 44100, 2, 9000);
        auto b = test::make_tone(1000, 2.5, 44100, 2, 2000);
        // The peaks add to at most 9000 + 2000 = 11000, well inside int16, so the sum never wraps.
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int16_t>(a[i] + b[i]);
        // input_pcm keeps only the sample bytes after a 44-byte header. At 44100 Hz, two channels
        // and 16 bits that is 176400 bytes per second, or 441000 bytes for the 2.5 s input, and
        // later tests index into it and loop over it.
        input = home + "input.wav";
        test::write_wav(input, a, 44100, 2);
        input_pcm = test::read_file(input);
        input_pcm.erase(input_pcm.begin(), input_pcm.begin() + 44);
    }

    std::string home, input;
    std::vector<std::uint8_t> input_pcm;
};

TEST_F(RecordingCliTest, WavHoldsExactlyTheCapturedBytesWithItsSizes) {
    CliRun run = run_cli(home, input, "0", "--seconds 2.5 --type wav");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto file = test::read_file(run.output_path);
    // The file must be the 44-byte header plus every captured byte, 441000 for 2.5 s, with nothing
    // dropped or padded.
    ASSERT_EQ(file.size(), 44 + input_pcm.size());
    EXPECT_TRUE(std::equal(input_pcm.begin(), input_pcm.end(), file.begin() + 44));
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, 441036
    // here. Offset 40 holds the data size alone.
    EXPECT_EQ(le32(file, 4), input_pcm.size() + 36);
    EXPECT_EQ(le32(file, 40), input_pcm.size());
    std::string soxi;
    test::run_command("soxi -s " + quote(run.output_path), &soxi);
    // soxi -s prints the sample count per channel: 2.5 s × 44100 = 110250.
    EXPECT_EQ(std::atol(soxi.c_str()), 110250);
    // The page's texts: one per captured second, then the end.
    EXPECT_NE(run.out.find("正在录音 保存在文件" + run.output_path + " [2]秒\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("录音结束 文件保存在" + run.output_path + "\n"), std::string::npos);
    // The output file must be created inside the run's home folder, under a name that begins with
    // the prefix checked here.
    EXPECT_EQ(run.output_path.find(home + "录音"), 0u);
}

TEST_F(RecordingCliTest, Mp3DecodesToTheRecordedLengthAndKeepsTheTone) {
    // Each case adds its settings lines to a fresh home. channels turns the interleaved decoded
    // samples into frames.
    struct Case {
        const char* label;
        const char* settings;
        int channels;
    };
    const Case cases[] = {
        {"CBR stereo", "", 2},
        // Mono blocks take two encoder calls each; the first call of the stream has no
        // output yet and the rest of its block must still be encoded.
        {"CBR mono", "录音混音MP3音频通道数=1\n", 1},
        {"VBR stereo", "录音混音MP3编码类型=1\n", 2},
        {"ABR stereo", "录音混音MP3编码类型=2\n", 2},
    };
    // Each case gets its own fresh folder, so one case's settings file never reaches another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string dir = test::fresh_dir("rec-mp3");
        write_settings(dir, c.settings);
        CliRun run = run_cli(dir, input, "0", "--seconds 3 --type mp3");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        auto pcm = mpg123_decode(run.output_path, dir + "decoded.wav");
        // One MPEG-1 Layer III frame holds 1152 samples per channel. That is the slack allowed
        // around 3 × 44100 = 132300 frames.
        const long frames = static_cast<long>(pcm.size()) / c.channels;
        EXPECT_NEAR(frames, 3 * 44100, 1152) << "decoded length";
        EXPECT_NEAR(test::dominant_frequency(pcm, 44100, c.channels, 0, 300, 600), 440, 3);
        // The tag frame tells players the length (VBR especially).
        EXPECT_NEAR(ffprobe_duration_s(run.output_path), 3.0, 0.06);
        auto file = test::read_file(run.output_path);
        std::string head(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 200));
        // Both the VBR and the ABR cases set the encode-type key, so both expect a Xing tag. CBR
        // has no such key and expects an Info tag. Only the first 200 bytes are searched, or fewer
        // if the file is shorter.
        const bool vbr = std::string(c.settings).find("编码类型") != std::string::npos;
        EXPECT_NE(head.find(vbr ? "Xing" : "Info"), std::string::npos);
    }
}

TEST_F(RecordingCliTest, WrappedTypesHoldTheWholeRecording) {
    // For both FLV and AVI, the path must carry the type as an extension, and the decoded audio
    // must span the whole recording.
    for (const char* type : {"flv", "avi"}) {
        SCOPED_TRACE(type);
        std::string dir = test::fresh_dir("rec-wrapped");
        CliRun run = run_cli(dir, input, "0", std::string("--seconds 3 --type ") + type);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.output_path.rfind(std::string(".") + type), std::string::npos);
        // The encoder's last frames are flushed into these files too.
        std::string out;
        // ffmpeg decodes the container's audio to raw 16-bit stereo on stdout, and wc counts the
        // bytes. At 4 bytes per stereo frame, 3 s gives 529200 bytes. The tolerance is two MP3
        // frames.
        test::run_command(
            "ffmpeg -v error -i " + quote(run.output_path) + " -f s16le -ac 2 -ar 44100 - | wc -c",
            &out);
        long frames = std::atol(out.c_str()) / 4;
        EXPECT_NEAR(frames, 3 * 44100, 2 * 1152);
    }
}

TEST_F(RecordingCliTest, ExeOutputPlaysTheRecording) {
    CliRun run = run_cli(home, input, "0", "--seconds 3 --type exe");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string played = home + "played.wav";
    std::string out;
    // The exe output is a program that plays the recording. The variables go to that program, so
    // its playback goes through the virtual device into played.wav.
    ASSERT_EQ(
        test::run_command("KARIVO_AUDIO=virtual KARIVO_VIRTUAL_SPEED=0 KARIVO_VIRTUAL_OUTPUT=" +
                              quote(played) + " " + quote(run.output_path) + " 2>&1",
                          &out),
        0)
        << out;
    auto pcm = test::read_pcm16(played);
    // The player does not trim the encoder's delay: allow a few frames more.
    EXPECT_NEAR(static_cast<long>(pcm.size() / 2), 3 * 44100 + 2 * 1152, 3 * 1152);
    EXPECT_NEAR(test::dominant_frequency(pcm, 44100, 2, 0, 300, 600), 440, 3);
}

TEST_F(RecordingCliTest, PausedTimeIsAbsentFromFileAndClock) {
    // The same bytes and clock text must result both at speed 0 and at speed 20.
    for (const char* speed : {"0", "20"}) {
        SCOPED_TRACE(speed);
        std::string dir = test::fresh_dir("rec-pause");
        CliRun run =
            run_cli(dir, input, speed, "--seconds 6 --pause-at 2 --resume-at 4 --type wav");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // The device delivers 4096-byte blocks of the looped input; the pause takes
        // effect after the block that reaches 2 s and ends after the one reaching 4 s.
        auto captured = [&](std::size_t from, std::size_t to) {
            // Rebuilds the bytes the device hands over for a byte range, wrapping round input_pcm
            // because 6 s is longer than the 2.5 s input.
            std::vector<std::uint8_t> out;
            for (std::size_t i = from; i < to; ++i) out.push_back(input_pcm[i % input_pcm.size()]);
            return out;
        };
        // Rounds a byte count up to the end of its block; an exact multiple still moves on to the
        // next block. 2 s is 352800 bytes, which falls inside block 86, so the pause starts at 87
        // × 4096 = 356352.
        auto block_end_after = [](std::size_t bytes) { return (bytes / 4096 + 1) * 4096; };
        auto expected = captured(0, block_end_after(176400 * 2));
        // The resume point, 705600 bytes, rounds up to 173 × 4096 = 708608, and recording then
        // runs on to 6 s = 1058400 bytes. The expected data is 356352 + 349792 = 706144 bytes.
        auto tail = captured(block_end_after(176400 * 4), 176400 * 6);
        expected.insert(expected.end(), tail.begin(), tail.end());
        auto file = test::read_file(run.output_path);
        ASSERT_EQ(file.size(), 44 + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
        EXPECT_EQ(le32(file, 40), expected.size());
        EXPECT_NE(run.out.find("暂停文件的录音****\n"), std::string::npos);
        // Six captured seconds, two of them paused: the clock reaches 4 and no further.
        EXPECT_NE(run.out.find(" [4]秒\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" [5]秒"), std::string::npos) << run.out;
    }
}

TEST_F(RecordingCliTest, NoiseFilterKeepsTheVoiceBand) {
    // 60 Hz lies below the 300–3200 band and 1000 Hz lies inside it. Both have the same amplitude,
    // so the two ratios compare like with like.
    auto low = test::make_tone(60, 2, 44100, 2, 9000);
    auto voice = test::make_tone(1000, 2, 44100, 2, 9000);
    std::string low_wav = home + "low.wav", voice_wav = home + "voice.wav";
    test::write_wav(low_wav, low, 44100, 2);
    test::write_wav(voice_wav, voice, 44100, 2);
    // The RMS uses only the second half of the samples, which skips the filter's start-up. It
    // assumes an even sample count.
    auto rms = [](const std::vector<std::int16_t>& s) {
        double sum = 0;
        for (std::size_t i = s.size() / 2; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(s.size() / 2));
    };
    CliRun hum = run_cli(home, low_wav, "0", "--seconds 2 --type wav --filter 300,3200");
    ASSERT_EQ(hum.status, 0) << hum.err;
    std::string dir = test::fresh_dir("rec-filter");
    CliRun speech = run_cli(dir, voice_wav, "0", "--seconds 2 --type wav --filter 300,3200");
    ASSERT_EQ(speech.status, 0) << speech.err;
    // The hum must fall below a tenth of its input RMS, and the voice must keep more than 70 % of
    // its own.
    EXPECT_LT(rms(test::read_pcm16(hum.output_path)), rms(low) * 0.1);
    EXPECT_GT(rms(test::read_pcm16(speech.output_path)), rms(voice) * 0.7);
}

TEST_F(RecordingCliTest, DeviceFailureEndsTheRecordingKeepingWhatWasCaptured) {
    for (const char* type : {"wav", "mp3"}) {
        SCOPED_TRACE(type);
        std::string dir = test::fresh_dir("rec-devfail");
        // The failure is set at 1.5 s of input. For both types, the kept audio is checked against
        // that length within 0.15 s.
        CliRun run = run_cli(dir, input, "10", std::string("--seconds 5 --type ") + type,
                             "KARIVO_VIRTUAL_FAIL=in:1.5");
        // Status 1 reports the failed end, yet the output line is still printed and the file is
        // kept.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("录音设备错误，录音已停止"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("VarnoMP3录音混音器"), std::string::npos);
        ASSERT_FALSE(run.output_path.empty()) << run.out;
        double seconds;
        if (std::string(type) == "wav") {
            auto file = test::read_file(run.output_path);
            ASSERT_GE(file.size(), 44u);
            EXPECT_EQ(le32(file, 40), file.size() - 44);
            // The data must be an exact prefix of the input. 1.5 s is 264600 bytes, less than the
            // 441000 of one loop, so no wrap comes into it.
            EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), input_pcm.begin()));
            seconds = (file.size() - 44) / 176400.0;
        } else {
            // Decoded samples divided by 2 channels and by 44100 give the length in seconds.
            seconds = mpg123_decode(run.output_path, dir + "d.wav").size() / 2 / 44100.0;
        }
        EXPECT_NEAR(seconds, 1.5, 0.15);
    }
}

TEST_F(RecordingCliTest, DeviceThatWillNotOpenRefusesTheStart) {
    // When the device will not open, no output line may be printed at all.
    CliRun run = run_cli(home, input, "0", "--seconds 1 --type wav", "KARIVO_VIRTUAL_FAIL=open-in");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("打开录音设备失败"), std::string::npos) << run.err;
    EXPECT_TRUE(run.output_path.empty());
}

TEST_F(RecordingCliTest, FailedWriteEndsAsStopLeavingAValidFile) {
    struct Case {
        const char* type;
        int limit_kib;
    };
    // bash's ulimit -f counts 1024-byte blocks, so the WAV is held to 102400 bytes and the MP3 to
    // 24576. trap '' XFSZ ignores the signal sent at the limit, so the write returns an error
    // instead of killing the process.
    for (const Case& c : {Case{"wav", 100}, Case{"mp3", 24}}) {
        SCOPED_TRACE(c.type);
        std::string dir = test::fresh_dir("rec-full");
        // The file-size limit makes writes fail part way, as a full disk does.
        CliRun run = run_cli(dir, input, "0", std::string("--seconds 5 --type ") + c.type, "",
                             "trap '' XFSZ; ulimit -f " + std::to_string(c.limit_kib) + ";");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        ASSERT_FALSE(run.output_path.empty()) << run.out << run.err;
        EXPECT_NE(run.err.find("输出文件写入失败 " + run.output_path), std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("录音结束 文件保存在" + run.output_path), std::string::npos);
        auto file = test::read_file(run.output_path);
        // The file cannot pass the limit, and its header sizes must have been rewritten to match
        // the length it actually reached.
        EXPECT_LE(file.size(), static_cast<std::size_t>(c.limit_kib) * 1024);
        if (std::string(c.type) == "wav") {
            ASSERT_GE(file.size(), 44u);
            EXPECT_EQ(le32(file, 4), file.size() - 8);
            EXPECT_EQ(le32(file, 40), file.size() - 44);
            // More than 50000 bytes shows that the writes made before the limit were kept.
            EXPECT_GT(file.size(), 50000u);
        } else {
            auto pcm = mpg123_decode(run.output_path, dir + "d.wav");
            EXPECT_GT(pcm.size(), 44100u);  // about a second and a half survives
        }
    }
}

TEST_F(RecordingCliTest, FlvTimestampsRiseThroughEveryCallOfALongRecording) {
    // Mono blocks take two encoder calls each, and a recording past one minute shows
    // that the stamps keep counting.
    write_settings(home, "录音混音MP3音频通道数=1\n");
    // Mono at 44100 Hz with 1152 samples per MP3 frame makes 65 s about 2488 frames. Each needs a
    // rising stamp, and more than 2000 packets are required.
    CliRun run = run_cli(home, input, "0", "--seconds 65 --type flv");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string out;
    test::run_command("ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 " +
                          quote(run.output_path),
                      &out);
    std::vector<long> stamps;
    // Splits ffprobe's output into lines, one stamp per audio packet, and skips any empty line.
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) stamps.push_back(std::atol(out.substr(at, end - at).c_str()));
        at = end + 1;
    }
    ASSERT_GT(stamps.size(), 2000u);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        ASSERT_GT(stamps[i], stamps[i - 1]) << "tag " << i;
    // The stamps are in milliseconds, so the last one should be close to 65000.
    EXPECT_NEAR(stamps.back(), 65000, 100);
    EXPECT_NEAR(ffprobe_duration_s(run.output_path), 65.0, 0.1);
}

}  // namespace
}  // namespace karivo
