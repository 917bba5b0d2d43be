// Whole mix-engine operations on the virtual audio device at high speed, with the
// outputs read back by mpg123 and sox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/engine/engine_mix_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::decode_output;
using test::DecodedAudio;
using test::make_tone_mp3;
using test::test_request;
using test::tone_level;

class EngineOperations : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_mix_tools()) GTEST_SKIP() << "sox, lame and mpg123 are needed";
        dir_ = test::fresh_dir("inputs");
        test::set_virtual_env(100);
    }
    std::string dir_;
};

// Decodes the one output of a report and checks it exists.
DecodedAudio read_output(const MixRunReport& report) {
    DecodedAudio audio;
    EXPECT_TRUE(report.outcome.wrote_file);
    EXPECT_TRUE(decode_output(report.outcome.output_path, &audio)) << report.outcome.output_path;
    return audio;
}

TEST_F(EngineOperations, TranscodeKeepsLengthAndContent) {
    const std::string in = make_tone_mp3(dir_, "tone", 440, 6, 44100, 2);
    ASSERT_FALSE(in.empty());
    DecodedAudio input;
    ASSERT_TRUE(decode_output(in, &input));
    const double input_level = tone_level(input, 0, 440, 0.5, 5.5);
    for (int type : {0, 1}) {  // MP3 decoded by mpg123, WAV read by sox
        MixRequest r = test_request(OP_TRANSCODE, true, type, {in});
        const MixRunReport report = run_mix_request(r);
        ASSERT_EQ(report.result, MixRunResult::kDone);
        EXPECT_EQ(report.outcome.end, EngineEnd::kFinished);
        const DecodedAudio out = read_output(report);
        EXPECT_EQ(out.rate_hz, 44100);
        EXPECT_EQ(out.channels, 2);
        EXPECT_NEAR(out.seconds(), 6.0, 0.15) << "type " << type;
        // WAV keeps the level mpg123 finds in the input; the MP3 output went through
        // one more LAME encoding, which loses a few per cent of this pure tone.
        const double lo = type == 1 ? 0.98 : 0.85, hi = type == 1 ? 1.02 : 1.0;
        for (int ch = 0; ch < 2; ++ch) {
            const double level = tone_level(out, ch, 440, 0.5, 5.5);
            EXPECT_GT(level, lo * input_level) << "type " << type;
            EXPECT_LT(level, hi * input_level) << "type " << type;
            EXPECT_LT(tone_level(out, ch, 660, 0.5, 5.5), 1e-4);
        }
        ASSERT_FALSE(report.statuses.empty());
        EXPECT_EQ(report.statuses.back(), "录音混音MP3文件" + report.outcome.output_path + "结束");
    }
}

TEST_F(EngineOperations, TwoTracksMixToTheLongerWithOnlyItsToneAtTheEnd) {
    const std::string a = make_tone_mp3(dir_, "a", 440, 30, 44100, 2);
    const std::string b = make_tone_mp3(dir_, "b", 660, 45, 44100, 2);
    MixRequest r = test_request(OP_MULTIMIX, true, 1, {a, b});
    const MixRunReport report = run_mix_request(r);
    ASSERT_EQ(report.result, MixRunResult::kDone);
    const DecodedAudio out = read_output(report);
    EXPECT_NEAR(out.seconds(), 45.0, 0.2);
    // Both during the first 30 s, only 660 Hz in the last 15 s.
    EXPECT_GT(tone_level(out, 0, 440, 1, 29), 0.04) << report.outcome.output_path;
    EXPECT_GT(tone_level(out, 0, 660, 1, 29), 0.04) << report.outcome.output_path;
    EXPECT_LT(tone_level(out, 0, 440, 30.5, 44.5), 1e-5);
    EXPECT_NEAR(tone_level(out, 1, 660, 30.5, 44.5), 0.08, 0.01);
    // The progress counts against the longer file (its play time as the pages show it).
    bool saw_progress = false;
    for (const std::string& s : report.statuses)
        if (s.find("混音录制2个MP3文件生成") == 0) saw_progress = true;
    EXPECT_TRUE(saw_progress);
    int rate = 0, channels = 0, vbr = 0;
    std::int64_t bytes = 0;
    EXPECT_EQ(report.outcome.total_s, mix_file_seconds(b, &rate, &channels, &vbr, &bytes));
    EXPECT_EQ(report.outcome.elapsed_s, report.outcome.total_s);
}

TEST_F(EngineOperations, RecordMixHoldsMusicAndMicrophone) {
    const std::string music = make_tone_mp3(dir_, "music", 440, 5, 44100, 2);
    const std::string mic = dir_ + "mic.wav";
    test::write_wav(mic, test::make_tone(1000, 1.0, 44100, 2, 8000), 44100, 2);
    // The microphone is taken from the capture ring without waiting, so a block the
    // capture side has not delivered yet is missed; a moderate speed keeps both
    // device clocks well ahead of thread scheduling, also under the sanitizers.
    test::set_virtual_env(5, mic);
    MixRequest r = test_request(OP_RECORDMIX, true, 1, {music});
    const MixRunReport report = run_mix_request(r);
    ASSERT_EQ(report.result, MixRunResult::kDone);
    EXPECT_EQ(report.outcome.end, EngineEnd::kFinished);
    const DecodedAudio out = read_output(report);
    EXPECT_NEAR(out.seconds(), 5.0, 0.15);
    EXPECT_GT(tone_level(out, 0, 440, 1, 4), 0.03);
    EXPECT_GT(tone_level(out, 0, 1000, 1, 4), 0.005);
    EXPECT_NE(report.statuses.front().find("话筒与" + music + "混音生成MP3文件"),
              std::string::npos);
}

TEST_F(EngineOperations, OtherFormatsKeepPitchAndLength) {
    // A 32000 Hz mono MPEG-1 file and a 22050 Hz mono MPEG-2 file in a 44100 Hz
    // stereo output: converted, same pitch and length on both channels.
    struct Case {
        int rate;
        int kbps;
    } cases[] = {{32000, 64}, {22050, 32}};
    for (const Case& c : cases) {
        const std::string in =
            make_tone_mp3(dir_, "mono" + std::to_string(c.rate), 500, 4, c.rate, 1, c.kbps);
        MixRequest r = test_request(OP_TRANSCODE, true, 1, {in});
        const MixRunReport report = run_mix_request(r);
        ASSERT_EQ(report.result, MixRunResult::kDone);
        const DecodedAudio out = read_output(report);
        EXPECT_NEAR(out.seconds(), 4.0, 0.15) << c.rate;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(tone_level(out, ch, 500, 0.5, 3.5), 0.08, 0.015) << c.rate;
            EXPECT_LT(tone_level(out, ch, 500 * 44100.0 / c.rate, 0.5, 3.5), 1e-3) << c.rate;
        }
    }
}

TEST_F(EngineOperations, PauseLeavesNoGapAndWritesNothingWhilePaused) {
    const std::string in = make_tone_mp3(dir_, "pause", 440, 5, 44100, 2);
    const DecodedAudio reference =
        read_output(run_mix_request(test_request(OP_TRANSCODE, true, 1, {in})));
    // Slow enough that the UI loop sees the second before the file ends, also on a
    // loaded machine; 300 ms of pause would still be 3 s of audio.
    test::set_virtual_env(10);
    MixRequest r = test_request(OP_TRANSCODE, true, 1, {in});
    const std::string out_dir = r.settings.output_dir;
    bool did_pause = false;
    std::uint64_t size_at_pause = 0, size_after = 0;
    r.on_second = [&](MixEngine& engine, int elapsed) {
        if (elapsed < 2 || did_pause) return;
        did_pause = true;
        engine.set_paused(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the block finish
        const std::string file = out_dir + test::list_dir(out_dir).at(0);
        size_at_pause = test::read_file(file).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_after = test::read_file(file).size();
        engine.set_paused(false);
    };
    const MixRunReport report = run_mix_request(r);
    test::set_virtual_env(100);
    ASSERT_TRUE(did_pause);
    EXPECT_EQ(size_at_pause, size_after);
    const DecodedAudio out = read_output(report);
    ASSERT_EQ(out.samples.size(), reference.samples.size());
    EXPECT_TRUE(out.samples == reference.samples);
}

TEST_F(EngineOperations, StopDuringTranscodeLeavesAPlayableFile) {
    const std::string in = make_tone_mp3(dir_, "stop", 440, 20, 44100, 2);
    test::set_virtual_env(10);  // slow enough for the UI thread to stop it on time
    MixRequest r = test_request(OP_TRANSCODE, true, 0, {in});
    r.on_second = [](MixEngine& engine, int elapsed) {
        if (elapsed == 3) engine.stop();
    };
    const MixRunReport report = run_mix_request(r);
    EXPECT_EQ(report.outcome.end, EngineEnd::kStopped);
    const DecodedAudio out = read_output(report);
    // The stop reaches the engine a little after second 3 at this speed.
    EXPECT_GT(out.seconds(), 2.5);
    EXPECT_LT(out.seconds(), 15.0);
    EXPECT_GT(tone_level(out, 0, 440, 0.5, 2.5), 0.05);
}

TEST_F(EngineOperations, PlayWritesNothing) {
    const std::string in = make_tone_mp3(dir_, "play", 440, 2, 44100, 2);
    MixRequest r = test_request(OP_PLAY, false, 0, {in});
    const std::string played = dir_ + "played.wav";
    setenv("KARIVO_VIRTUAL_OUTPUT", played.c_str(), 1);
    const MixRunReport report = run_mix_request(r);
    unsetenv("KARIVO_VIRTUAL_OUTPUT");
    EXPECT_EQ(report.outcome.end, EngineEnd::kFinished);
    EXPECT_FALSE(report.outcome.wrote_file);
    EXPECT_TRUE(test::list_dir(r.settings.output_dir).empty());
    // What was played is the music.
    DecodedAudio heard;
    ASSERT_TRUE(decode_output(played, &heard));
    EXPECT_NEAR(heard.seconds(), 2.0, 0.15);
    EXPECT_NEAR(tone_level(heard, 1, 440, 0.3, 1.7), 0.08, 0.01);
    EXPECT_EQ(report.statuses.back(), "播放MP3文件" + in + "结束");
}

TEST_F(EngineOperations, PerTrackPauseHoldsThatFilesPosition) {
    const std::string a = make_tone_mp3(dir_, "pa", 440, 8, 44100, 2);
    const std::string b = make_tone_mp3(dir_, "pb", 660, 8, 44100, 2);
    test::set_virtual_env(10);  // slow enough to place the pause by the second
    MixRequest r = test_request(OP_MULTIMIX, true, 1, {a, b});
    r.on_second = [](MixEngine& engine, int elapsed) {
        // Track 1: track 0 is the longest and drives the progress.
        if (elapsed == 2) engine.set_track_paused(1, true);
        if (elapsed == 5) engine.set_track_paused(1, false);
    };
    const MixRunReport report = run_mix_request(r);
    const DecodedAudio out = read_output(report);
    // Track 1 stood still for about three seconds and ends that much later.
    EXPECT_GT(out.seconds(), 10.0);
    EXPECT_LT(out.seconds(), 11.8);
    EXPECT_LT(tone_level(out, 0, 660, 3.2, 4.6), 1e-5);  // paused: only 440 Hz
    EXPECT_GT(tone_level(out, 0, 440, 3.2, 4.6), 0.06);
    const double end = out.seconds();
    EXPECT_GT(tone_level(out, 0, 660, end - 2.0, end - 0.3), 0.06);  // only 660 at the end
    EXPECT_LT(tone_level(out, 0, 440, end - 2.0, end - 0.3), 1e-5);
}

TEST_F(EngineOperations, PlaybackDeviceFailureEndsLikeStopWithAValidFile) {
    const std::string in = make_tone_mp3(dir_, "fail", 440, 6, 44100, 2);
    test::set_virtual_env(100, "", "out:2");
    MixRequest r = test_request(OP_TRANSCODE, true, 1, {in});
    const MixRunReport report = run_mix_request(r);
    test::set_virtual_env(100);
    EXPECT_EQ(report.outcome.end, EngineEnd::kDeviceFailed);
    EXPECT_EQ(report.statuses.back(), "音频设备错误，操作已停止");
    const DecodedAudio out = read_output(report);
    EXPECT_GT(out.seconds(), 1.5);
    EXPECT_LT(out.seconds(), 3.5);
}

TEST_F(EngineOperations, CaptureDeviceFailureEndsTheRecordMixWithAValidFile) {
    // The music is much longer than the capture lasts, and the pace slow enough for
    // the failure notice to cross threads well before the music would end.
    const std::string in = make_tone_mp3(dir_, "capfail", 440, 20, 44100, 2);
    test::set_virtual_env(5, "", "in:2");
    MixRequest r = test_request(OP_RECORDMIX, true, 1, {in});
    const MixRunReport report = run_mix_request(r);
    test::set_virtual_env(100);
    EXPECT_EQ(report.outcome.end, EngineEnd::kDeviceFailed);
    EXPECT_EQ(report.statuses.back(), "音频设备错误，操作已停止");
    const DecodedAudio out = read_output(report);
    // The music started a little after the capture, so the file holds a little less
    // than the 2 s the capture lasted.
    EXPECT_GT(out.seconds(), 1.0);
    EXPECT_LT(out.seconds(), 12.0);
}

TEST_F(EngineOperations, RecordMixRefusesToStartWithoutACaptureDevice) {
    const std::string in = make_tone_mp3(dir_, "nocap", 440, 2, 44100, 2);
    test::set_virtual_env(100, "", "open-in");
    MixRequest r = test_request(OP_RECORDMIX, true, 1, {in});
    const MixRunReport report = run_mix_request(r);
    test::set_virtual_env(100);
    EXPECT_EQ(report.result, MixRunResult::kCaptureFailed);
    EXPECT_FALSE(report.outcome.wrote_file);
    EXPECT_TRUE(test::list_dir(r.settings.output_dir).empty());
}

TEST_F(EngineOperations, VocalCutRemovesTheCentreAndKeepsTheSides) {
    // Left: 300 Hz + a centred 1 kHz voice; right: the same voice only.
    const std::string wav = dir_ + "voice.wav", mp3 = dir_ + "voice.mp3";
    ASSERT_EQ(
        test::run_command("sox -n -r 44100 -c 2 -b 16 '" + wav +
                          "' synth 4 sine 1000 sine 1000 remix 1v0.3 2v0.3 && "
                          "sox '" +
                          wav + "' '" + dir_ +
                          "side.wav' synth 4 sine 300 "
                          "remix 1v0.3 0 && "
                          "sox -m '" +
                          wav + "' '" + dir_ + "side.wav' '" + dir_ +
                          "both.wav' && lame --quiet -b 192 '" + dir_ + "both.wav' '" + mp3 + "'"),
        0);
    MixRequest plain = test_request(OP_TRANSCODE, true, 1, {mp3});
    const DecodedAudio before = read_output(run_mix_request(plain));
    MixRequest cut = test_request(OP_TRANSCODE, true, 1, {mp3});
    cut.vocal_cut_on = true;
    cut.vocal_cut_hz = 200;
    cut.vocal_cut_db = 6;
    const DecodedAudio after = read_output(run_mix_request(cut));
    ASSERT_GT(tone_level(before, 0, 1000, 0.5, 3.5), 0.01);
    EXPECT_LT(tone_level(after, 0, 1000, 0.5, 3.5), tone_level(before, 0, 1000, 0.5, 3.5) / 100);
    EXPECT_LT(tone_level(after, 1, 1000, 0.5, 3.5), tone_level(before, 1, 1000, 0.5, 3.5) / 100);
    // The side signal (left only) stays on the left and appears inverted on the right.
    EXPECT_GT(tone_level(after, 0, 300, 0.5, 3.5), 0.5 * tone_level(before, 0, 300, 0.5, 3.5));
    EXPECT_GT(tone_level(after, 1, 300, 0.5, 3.5), 0.5 * tone_level(before, 0, 300, 0.5, 3.5));
}

}  // namespace
}  // namespace karivo
