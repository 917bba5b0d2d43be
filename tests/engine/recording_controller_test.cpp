// The recording controller driven block by block through a scripted capture side:
// what reaches the file, what the page is told, and how failures found on the
// capture thread end the recording on the UI thread.
#include "engine/recording_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/output_limits.h"
#include "platform/msg.h"
#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Stands in for the capture device. It records the block size it was opened with and counts opens,
// closes and ring pushes, while the test itself delivers blocks to the controller.
class ScriptedCapture : public RecordingCapture {
public:
    int open_result = 0;
    int opened_block_bytes = 0;
    int opens = 0, closes = 0, ring_pushes = 0;
    RecordingBlockSink* sink = nullptr;

    int open(int, int, int block_bytes, RecordingBlockSink* s) override {
        ++opens;
        opened_block_bytes = block_bytes;
        // The sink is kept only after a successful open, so closes counts only the closing of an
        // open device, and a second close adds nothing.
        if (open_result == 0) sink = s;
        return open_result;
    }
    void close() override {
        if (sink) ++closes;
        sink = nullptr;
    }
    void ring_push(const std::uint8_t*, std::size_t) override { ++ring_pushes; }
};

// Records every status text, clock text and recording state the controller shows, and serves as
// both target windows for posted messages.
class RecordingPage : public RecordingView, public MsgTarget {
public:
    std::vector<std::string> statuses, clocks;
    std::vector<bool> states;
    int level_messages = 0, finished_messages = 0;

    void show_status(const std::string& text) override { statuses.push_back(text); }
    void show_clock(const std::string& text) override { clocks.push_back(text); }
    void set_recording_state(bool recording) override { states.push_back(recording); }
    MsgTarget* level_window() override { return this; }
    MsgTarget* main_window() override { return this; }
    LParam on_message(unsigned msg, WParam wparam, LParam lparam) override {
        // Only these exact parameter pairs are counted; any other message is ignored.
        if (msg == kMsgLevel && wparam == 12) ++level_messages;
        if (msg == kMsgEngine && wparam == 98 && lparam == 98) ++finished_messages;
        return 0;
    }
};

class RecordingControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // The previous dispatcher and prompter are saved and put back in TearDown. Messages go to
        // the headless dispatcher and run only when run_pending is called.
        previous_dispatcher = msg_install_dispatcher(&dispatcher);
        previous_prompter = prompt_install(&prompter);
        settings.sample_rate = 44100;
        settings.channels = 2;
        // With WAV, the file's data is an exact copy of the delivered bytes, so the tests can
        // compare byte for byte.
        settings.output_type = 1;  // WAV: no encoder involved
        settings.mp3_cbr_kbps = 128;
        settings.output_dir = test::fresh_dir("recording");
        deps.state = &state;
        deps.capture = &capture;
        params.source_index = 0;
    }
    void TearDown() override {
        // Runs whatever the controller left queued before the fixture's dispatcher is removed.
        dispatcher.run_pending();
        prompt_install(previous_prompter);
        msg_install_dispatcher(previous_dispatcher);
    }

    // One block of `bytes` whose samples count up from `first`.
    static std::vector<std::uint8_t> block(std::size_t bytes, int first) {
        // An odd trailing byte stays zero. Values past 32767 wrap through the int16 cast.
        std::vector<std::uint8_t> b(bytes);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            auto v = static_cast<std::int16_t>(first + static_cast<int>(i / 2));
            b[i] = static_cast<std::uint8_t>(v & 0xFF);
            b[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        return b;
    }

    // Delivers blocks as the capture thread would; returns what was delivered.
    std::vector<std::uint8_t> capture_blocks(RecordingController& c, int count, int& counter) {
        std::vector<std::uint8_t> all;
        for (int i = 0; i < count; ++i) {
            // Each 4096-byte block holds 2048 samples, so counter moves on by 2048 and consecutive
            // blocks continue one rising sequence. A dropped, doubled or reordered block therefore
            // changes the file.
            auto b = block(4096, counter);
            counter += 2048;
            all.insert(all.end(), b.begin(), b.end());
            c.recording_on_block(b.data(), b.size());
        }
        return all;
    }

    static std::vector<std::uint8_t> wav_data(const std::string& path) {
        auto file = test::read_file(path);
        // A file shorter than a header gives empty data, so the comparison fails instead of
        // reading past the end.
        if (file.size() < 44) return {};
        return std::vector<std::uint8_t>(file.begin() + 44, file.end());
    }
    static std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 |
               static_cast<std::uint32_t>(f[at + 3]) << 24;
    }

    HeadlessDispatcher dispatcher;
    MsgDispatcher* previous_dispatcher = nullptr;
    ScriptedPrompter prompter;
    Prompter* previous_prompter = nullptr;
    EngineState state;
    ScriptedCapture capture;
    RecordingPage page;
    RecordingDeps deps;
    Settings settings;
    RecordingStartParams params;
};

TEST_F(RecordingControllerTest, PausedBlocksAndTimeStayOutOfFileAndClock) {
    RecordingController c(deps, &page);
    // Start opens capture with 4096-byte blocks and marks the shared state as a running record
    // operation.
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    EXPECT_EQ(capture.opened_block_bytes, 4096);
    EXPECT_EQ(state.operation.load(), OP_RECORD);
    EXPECT_EQ(state.running.load(), 1);
    int counter = 0;
    auto first = capture_blocks(c, 3, counter);
    c.recording_tick();
    c.recording_pause_toggle();
    capture_blocks(c, 4, counter);  // paused: measured and shown, not written
    c.recording_tick();             // the paused second does not count
    c.recording_pause_toggle();
    auto second = capture_blocks(c, 2, counter);
    c.recording_tick();
    dispatcher.run_pending();
    c.recording_stop();
    dispatcher.run_pending();

    const std::string path = c.output_path();
    // Only the two unpaused ticks count, so elapsed is 2. The file holds blocks 1–3 and 8–9: 5 ×
    // 4096 = 20480 bytes, with a RIFF size of 20516.
    EXPECT_EQ(c.elapsed_s(), 2);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(wav_data(path), first);
    auto file = test::read_file(path);
    EXPECT_EQ(le32(file, 4), first.size() + 36);
    EXPECT_EQ(le32(file, 40), first.size());
    EXPECT_EQ(c.bytes_in(), first.size());
    EXPECT_EQ(capture.ring_pushes, 9);  // the display sees paused blocks too
    // Level messages follow the delivered blocks; at least five must have arrived.
    EXPECT_GE(page.level_messages, 5);
    EXPECT_EQ(page.finished_messages, 1);
    // The recording state is reported once as on, at start, and once as off, at stop.
    EXPECT_EQ(page.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(page.clocks, (std::vector<std::string>{"00:00:01", "00:00:02"}));
    // One status per counted tick carries the second, then comes the pause text, and last the end
    // text.
    EXPECT_EQ(page.statuses,
              (std::vector<std::string>{
                  "正在录音 保存在文件" + path + " [1]秒", "暂停文件的录音****",
                  "正在录音 保存在文件" + path + " [2]秒", "录音结束 文件保存在" + path}));
    EXPECT_EQ(state.running.load(), 0);
    EXPECT_EQ(state.write_output.load(), 0);
    EXPECT_EQ(capture.closes, 1);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(c.last_end(), RecordingEnd::kStopped);

    // Stop, pause and tick while idle change nothing.
    c.recording_stop();
    c.recording_pause_toggle();
    c.recording_tick();
    EXPECT_EQ(page.statuses.size(), 4u);
    EXPECT_EQ(page.finished_messages, 1);
    EXPECT_EQ(capture.closes, 1);
}

TEST_F(RecordingControllerTest, StartRefusalsShowTheirMessageAndLeaveTheSystemIdle) {
    struct Case {
        const char* label;
        int source;
        int capture_result;
        bool missing_dir;
        RecordingStartResult result;
        const char* message;
    };
    // Each case changes one thing: a source of -1, an output folder that does not exist, or a
    // capture open returning -2 or -1. Both capture codes give the same result and message.
    const Case cases[] = {
        {"no line", -1, 0, false, RecordingStartResult::kNoSource, "请选择录音声音"},
        {"no folder", 0, 0, true, RecordingStartResult::kOpenFailed, "打开保存文件失败"},
        {"no device", 0, -2, false, RecordingStartResult::kDeviceFailed, "打开录音设备失败"},
        {"no memory", 0, -1, false, RecordingStartResult::kDeviceFailed, "打开录音设备失败"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        prompter.shown.clear();
        capture.open_result = k.capture_result;
        params.source_index = k.source;
        Settings s = settings;
        // The missing folder is a path under the temp root that is never created.
        s.output_dir = k.missing_dir ? test::temp_root() + "absent/folder/" : test::fresh_dir("r");
        // Each case gets a fresh controller, but page is shared, so states staying empty shows
        // that no case ever reported recording.
        RecordingController c(deps, &page);
        EXPECT_EQ(c.recording_start(params, s), k.result);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, k.message);
        EXPECT_EQ(prompter.shown[0].title, "VarnoMP3录音混音器");
        EXPECT_EQ(state.running.load(), 0);
        EXPECT_FALSE(c.running());
        EXPECT_TRUE(page.states.empty());
        // The device fails only after the output file was made. The folder case never makes a
        // file.
        if (k.capture_result != 0) {
            // The created file stays as a valid, empty WAV file.
            auto file = test::read_file(c.output_path());
            ASSERT_EQ(file.size(), 44u);
            EXPECT_EQ(le32(file, 4), 36u);
            EXPECT_EQ(le32(file, 40), 0u);
        }
    }
}

TEST_F(RecordingControllerTest, DeviceFailureEndsAsStopDoesOnTheUiThread) {
    RecordingController c(deps, &page);
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    int counter = 0;
    auto kept = capture_blocks(c, 5, counter);
    capture.sink->on_capture_error();  // the capture thread only posts
    // Until the posted end is delivered, the controller keeps running and the device stays open.
    EXPECT_TRUE(c.running());
    EXPECT_EQ(capture.closes, 0);
    dispatcher.run_pending();
    EXPECT_FALSE(c.running());
    EXPECT_EQ(capture.closes, 1);
    EXPECT_EQ(c.last_end(), RecordingEnd::kDeviceFailed);
    // The five delivered blocks, 20480 bytes, remain in the file.
    EXPECT_EQ(wav_data(c.output_path()), kept);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, "录音设备错误，录音已停止");
    EXPECT_EQ(prompter.shown[0].title, "VarnoMP3录音混音器");
    EXPECT_EQ(page.finished_messages, 1);
    EXPECT_EQ(page.statuses.back(), "录音结束 文件保存在" + c.output_path());
}

TEST_F(RecordingControllerTest, AnEndPostedForAnEarlierRecordingLeavesTheNextAlone) {
    RecordingController c(deps, &page);
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    capture.sink->on_capture_error();  // posted, not yet delivered
    c.recording_stop();                // the user stops first
    // The stop already reports the device failure that was posted before it.
    EXPECT_EQ(c.last_end(), RecordingEnd::kDeviceFailed);
    prompter.shown.clear();
    const std::string first_path = c.output_path();
    // The new start happens while the earlier end is still queued.
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    dispatcher.run_pending();  // the stale end arrives now
    // The late end must neither stop the new recording nor show a prompt.
    EXPECT_TRUE(c.running());
    EXPECT_TRUE(prompter.shown.empty());
    // Started within the same second or not, the second file never replaces the first.
    EXPECT_NE(c.output_path(), first_path);
    c.recording_stop();
    // The first recording received no blocks, so its file holds only the 44-byte header.
    EXPECT_EQ(test::read_file(first_path).size(), 44u);
}

TEST_F(RecordingControllerTest, CaptureLimitTakesExactlyThatManyBytesThenStops) {
    RecordingController c(deps, &page);
    // Three whole blocks plus 1000 bytes make 13288. The fourth block is cut to 1000 bytes, and
    // the fifth and sixth are not taken.
    params.capture_limit_bytes = 4096 * 3 + 1000;
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    int counter = 0;
    auto all = capture_blocks(c, 6, counter);
    EXPECT_EQ(c.captured_bytes(), params.capture_limit_bytes);
    // The stop at the limit is posted, so running ends only when run_pending delivers it.
    dispatcher.run_pending();
    EXPECT_FALSE(c.running());
    EXPECT_EQ(c.last_end(), RecordingEnd::kStopped);
    all.resize(params.capture_limit_bytes);
    EXPECT_EQ(wav_data(c.output_path()), all);
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(RecordingControllerTest, StopAfterRunningWasClearedElsewhereStillFinishesTheFile) {
    RecordingController c(deps, &page);
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    int counter = 0;
    auto kept = capture_blocks(c, 4, counter);
    state.running.store(0);         // the exit sequence clears the flag first
    capture_blocks(c, 2, counter);  // blocks after that are not written
    // Stop still closes the device, sets the header to the 16384 bytes written and posts the
    // finished message.
    c.recording_stop();
    EXPECT_EQ(capture.closes, 1);
    auto file = test::read_file(c.output_path());
    EXPECT_EQ(wav_data(c.output_path()), kept);
    EXPECT_EQ(le32(file, 40), kept.size());
    EXPECT_EQ(page.finished_messages, 1);
}

TEST_F(RecordingControllerTest, WavSizeLimitEndsTheRecordingAsStopDoes) {
    // The writer refuses samples past the WAV size fields' limit; a small limit stands
    // in for the 4 GiB one.
    output_set_wav_limit_override(10000);
    RecordingController c(deps, &page);
    ASSERT_EQ(c.recording_start(params, settings), RecordingStartResult::kStarted);
    int counter = 0;
    // Three blocks make 12288 bytes. The writer keeps 10000: two whole blocks and 1808 bytes of
    // the third.
    auto all = capture_blocks(c, 3, counter);
    EXPECT_TRUE(c.running());  // ended on the UI thread, not inside the capture path
    dispatcher.run_pending();
    // Set back to 0 before the checks, so an assertion failing below cannot leave the small limit
    // in place.
    output_set_wav_limit_override(0);
    EXPECT_FALSE(c.running());
    // The size limit ends with its own reason, but shows no prompt and gives the same end text as
    // Stop.
    EXPECT_EQ(c.last_end(), RecordingEnd::kLimitReached);
    EXPECT_EQ(capture.closes, 1);
    all.resize(10000);
    EXPECT_EQ(wav_data(c.output_path()), all);
    auto file = test::read_file(c.output_path());
    EXPECT_EQ(le32(file, 40), 10000u);
    EXPECT_EQ(c.bytes_in(), 10000u);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(page.statuses.back(), "录音结束 文件保存在" + c.output_path());
    EXPECT_EQ(page.finished_messages, 1);
}

}  // namespace
}  // namespace karivo
