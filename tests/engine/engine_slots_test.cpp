// The track slots of a running operation: files that fail their check, and the
// track bar's stop and restart.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/engine_thread.h"
#include "mp3/mpa_slot.h"
#include "tests/engine/engine_mix_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::decode_output;
using test::DecodedAudio;
using test::tone_level;

class EngineSlots : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_mix_tools()) GTEST_SKIP() << "sox, lame and mpg123 are needed";
        dir_ = test::fresh_dir("slots");
        test::set_virtual_env(100);
    }
    std::string dir_;
};

// Records every message it receives (from any thread).
class MessageLog : public MsgTarget {
public:
    struct Entry {
        unsigned msg;
        WParam wparam;
        LParam lparam;
    };
    LParam on_message(unsigned msg, WParam wparam, LParam lparam) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({msg, wparam, lparam});
        return 0;
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Runs the engine directly (no page check), without playback, WAV output.
EngineOutcome run_engine(int operation, const std::vector<std::string>& files,
                         const std::string& out_dir, const EngineTargets& targets = {}) {
    EngineState state;
    state.settings.sample_rate = 44100;
    state.settings.channels = 2;
    state.settings.output_type = 1;
    state.settings.output_dir = out_dir;
    state.operation.store(operation);
    state.write_output.store(1);
    TrackSlotTable table;
    for (std::size_t i = 0; i < files.size(); ++i) {
        table.slots[i].file_name = files[i];
        table.slots[i].src_rate = 44100;
        table.slots[i].src_channels = 2;
        table.slots[i].duration_s = 3;
        table.slots[i].file_bytes = static_cast<std::int64_t>(test::read_file(files[i]).size());
    }
    table.track_count = static_cast<int>(files.size());
    MpaSlotDecoder slot_decoder;
    EngineDeps deps;
    deps.state = &state;
    deps.tracks = &table;
    deps.slot_decoder = &slot_decoder;
    MixEngine engine(deps, nullptr);
    EXPECT_TRUE(engine.start(targets));
    engine.join();
    EXPECT_FALSE(engine.busy());
    EXPECT_EQ(state.running.load(), 0);
    return engine.outcome();
}

TEST_F(EngineSlots, AFileThatFailsItsCheckIsSkipped) {
    const std::string bogus = dir_ + "not-mp3.mp3";
    test::write_text(bogus, std::string(3000, 'x'));
    // Alone: the operation ends at once and leaves a valid, empty WAV file.
    const EngineOutcome alone = run_engine(OP_TRANSCODE, {bogus}, test::fresh_dir("alone"));
    EXPECT_EQ(alone.end, EngineEnd::kFinished);
    EXPECT_EQ(alone.blocks, 0u);
    ASSERT_TRUE(alone.wrote_file);
    const auto bytes = test::read_file(alone.output_path);
    ASSERT_EQ(bytes.size(), 44u);
    std::string secs;
    EXPECT_EQ(test::run_command("sox --i -s '" + alone.output_path + "'", &secs), 0);
    EXPECT_EQ(std::atoi(secs.c_str()), 0);
    // Beside a good file: the good one plays.
    const std::string good = test::make_tone_mp3(dir_, "good", 440, 3, 44100, 2);
    const EngineOutcome mixed = run_engine(OP_MULTIMIX, {bogus, good}, test::fresh_dir("mixed"));
    DecodedAudio out;
    ASSERT_TRUE(decode_output(mixed.output_path, &out));
    EXPECT_NEAR(out.seconds(), 3.0, 0.15);
    EXPECT_GT(tone_level(out, 0, 440, 0.3, 2.7), 0.06);
}

TEST_F(EngineSlots, MessagesToLyricsPageAndMainWindow) {
    const std::string a = test::make_tone_mp3(dir_, "msg", 440, 3, 44100, 2);
    MessageLog lyrics, page, main_window;
    EngineTargets targets;
    targets.lyrics = &lyrics;
    targets.page_notify = &page;
    targets.level_window = &page;
    targets.main_window = &main_window;
    const EngineOutcome o = run_engine(OP_MULTIMIX, {a}, test::fresh_dir("msg"), targets);
    ASSERT_TRUE(o.wrote_file);
    // WM_LYRICS 2 with each elapsed second once, in order.
    std::vector<LParam> seconds;
    for (const auto& e : lyrics.entries()) {
        EXPECT_EQ(e.msg, WM_LYRICS);
        EXPECT_EQ(e.wparam, kLyricsSecondCode);
        seconds.push_back(e.lparam);
    }
    ASSERT_FALSE(seconds.empty());
    EXPECT_EQ(seconds.front(), 0);
    EXPECT_EQ(seconds.back(), o.total_s);
    for (std::size_t i = 1; i < seconds.size(); ++i) EXPECT_EQ(seconds[i], seconds[i - 1] + 1);
    // The page: level messages (12) during the mix, then the end (1, 1) once, last.
    const auto p = page.entries();
    ASSERT_FALSE(p.empty());
    int levels = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        EXPECT_EQ(p[i].msg, kMsgEngine);
        EXPECT_EQ(p[i].wparam, kEngineLevelCode);
        levels += (p[i].lparam >> 16) > 1000 && (p[i].lparam & 0xFFFF) > 1000;
    }
    EXPECT_GT(levels, 60);  // 30 a second over 3 s of a loud tone
    EXPECT_EQ(p.back().msg, kMsgEngine);
    EXPECT_EQ(p.back().wparam, kEngineMixEndedCode);
    EXPECT_EQ(p.back().lparam, 1);
    // The main window: the finished file (98, 98) once.
    const auto m = main_window.entries();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wparam, kEngineOutputFinishedCode);
    EXPECT_EQ(m[0].lparam, 98);
}

TEST_F(EngineSlots, StoppedTrackRestartsFromItsBeginning) {
    const std::string a = test::make_tone_mp3(dir_, "long", 440, 8, 44100, 2);
    const std::string b = test::make_tone_mp3(dir_, "short", 660, 3, 44100, 2);
    test::set_virtual_env(5);  // slow enough to place the controls by the second
    MixRequest r = test::test_request(OP_MULTIMIX, true, 1, {a, b});
    r.on_second = [](MixEngine& engine, int elapsed) {
        if (elapsed == 1) engine.stop_track(1);
        if (elapsed == 3) engine.restart_track(1);
    };
    const MixRunReport report = run_mix_request(r);
    DecodedAudio out;
    ASSERT_TRUE(decode_output(report.outcome.output_path, &out));
    EXPECT_NEAR(out.seconds(), 8.0, 0.2);
    EXPECT_GT(tone_level(out, 0, 660, 0.1, 0.9), 0.03);  // before the stop
    EXPECT_LT(tone_level(out, 0, 660, 1.6, 2.8), 1e-5);  // stopped
    EXPECT_GT(tone_level(out, 0, 660, 3.6, 5.8), 0.03);  // restarted: three more seconds
    // And over again. The controls act on the block being made when the second is
    // reported, which lags the audio by the playback queue, so leave it a margin.
    EXPECT_LT(tone_level(out, 0, 660, 7.0, 7.8), 1e-5);
    EXPECT_GT(tone_level(out, 0, 440, 0.1, 7.8), 0.03);  // the long one throughout
}

}  // namespace
}  // namespace karivo
