// The recording controller: a plain recording of the sound card's input into an
// output file. The page calls start, pause, tick and stop on the UI thread; between
// start and stop every captured block arrives on the capture thread through
// recording_on_block and is filtered, given effects, shown, measured and written.
//
// Failures found on the capture thread (a failed write, the WAV size limit, the
// device failing, the requested capture length reached) never close the device
// from there: they post a message to the UI thread, which ends the recording as
// Stop does and shows the failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "engine/level_meter.h"
#include "engine/pcm_output.h"
#include "engine/recording_capture.h"
#include "engine/recording_view.h"
#include "platform/msg.h"

class Ctessup;

namespace karivo {

struct FonwellApi;

// The page's inputs to a start.
struct RecordingStartParams {
    int source_index = -1;  // mixer line to record; below 0: none chosen
    int volume = -1;        // the line's volume; below 0 leaves it as it is
    bool noise_filter_on = false;
    int high_pass_hz = 300;  // "低频" slider, 100..400
    int low_pass_hz = 3200;  // "高频" slider, 2000..4000
    // When above 0, the recording takes exactly this many captured bytes (paused
    // ones included) and then ends as Stop does. Used by karivo-cli; 0 for the page.
    std::uint64_t capture_limit_bytes = 0;
};

enum class RecordingStartResult {
    kInvalid = 0,
    kStarted,
    kNoSource,        // "请选择录音声音"
    kAviOpenFailed,   // "打开生成AVI视频文件出错"
    kOpenFailed,      // "打开保存文件失败"
    kDeviceFailed,    // "打开录音设备失败"
    kAlreadyRunning,  // an operation runs; nothing happens
};

// Why the last recording ended.
enum class RecordingEnd {
    kInvalid = 0,
    kStopped,       // Stop, or the capture limit
    kWriteFailed,   // "输出文件写入失败 %s"
    kLimitReached,  // the output type's size limit
    kDeviceFailed,  // "录音设备错误，录音已停止"
};

// Called on the capture thread after each block (used by karivo-cli to drive its
// clock from the captured audio). captured_bytes counts every block of this
// recording, paused ones included.
class RecordingCaptureObserver {
public:
    virtual ~RecordingCaptureObserver() = default;
    virtual void on_captured(std::uint64_t captured_bytes) = 0;
};

struct RecordingDeps {
    EngineState* state = nullptr;         // required
    RecordingCapture* capture = nullptr;  // required
    const EncovaApi* encova = nullptr;    // required for the encoded output types
    const FonwellApi* fonwell = nullptr;  // optional: effects and their window
    Ctessup* filter = nullptr;            // optional: the noise filter
};

class RecordingController : private RecordingBlockSink {
public:
    // deps and view must outlive the controller, and the controller must outlive
    // the UI loop that delivers its posted messages.
    RecordingController(const RecordingDeps& deps, RecordingView* view);
    ~RecordingController() override;
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // Starts a recording with the settings the operation uses (copied into the
    // engine state). Shows its own failure message. UI thread.
    RecordingStartResult recording_start(const RecordingStartParams& params,
                                         const Settings& settings);
    // The per-block path. Capture thread; n <= 8192; block is processed in place.
    void recording_on_block(std::uint8_t* block, std::size_t n);
    // Pause button: only while running. UI thread.
    void recording_pause_toggle();
    // The 1-second timer: counts elapsed_s while running and not paused. UI thread.
    void recording_tick();
    // Stop button: closes the capture, finishes the file, tells the main window.
    // Does nothing while idle. Also finishes a recording whose `running` flag was
    // cleared by someone else (the exit sequence calls it after clearing). UI thread.
    void recording_stop();

    // Optional; set before the start. Called on the capture thread.
    void set_capture_observer(RecordingCaptureObserver* observer) { observer_ = observer; }

    bool running() const { return state_->running.load() != 0 && recording_; }
    int elapsed_s() const { return elapsed_s_; }
    const std::string& output_path() const { return output_path_; }
    std::uint64_t bytes_in() const { return bytes_in_; }    // valid after the stop
    std::uint64_t bytes_out() const { return bytes_out_; }  // valid after the stop
    std::uint64_t captured_bytes() const { return captured_bytes_.load(); }
    RecordingEnd last_end() const { return last_end_; }

private:
    // RecordingBlockSink (capture thread).
    void on_capture_block(std::uint8_t* block, std::size_t n) override;
    void on_capture_error() override;

    // Asks the UI thread to end the recording for `why` (once per recording).
    void post_end(RecordingEnd why);
    void on_posted_end(RecordingEnd why, std::uint32_t generation);
    void finish_stop(RecordingEnd why);

    // Private message of the controller to itself: wParam = RecordingEnd, lParam = the
    // recording's generation.
    static constexpr unsigned kMsgRecordingEnd = kMsgEngine;

    class EndTarget : public MsgTarget {
    public:
        explicit EndTarget(RecordingController* owner) : owner_(owner) {}
        LParam on_message(unsigned msg, WParam wparam, LParam lparam) override;

    private:
        RecordingController* owner_;
    };

    EngineState* state_;
    RecordingCapture* capture_;
    const FonwellApi* fonwell_;
    Ctessup* filter_;
    RecordingView* view_;
    RecordingCaptureObserver* observer_ = nullptr;
    EndTarget end_target_{this};
    PcmOutput output_;
    LevelMeter meter_;
    MsgTarget* level_window_ = nullptr;

    bool recording_ = false;  // UI thread: a recording is open (start to stop)
    int elapsed_s_ = 0;
    int channels_ = 2;
    std::string output_path_;
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
    RecordingEnd last_end_ = RecordingEnd::kInvalid;

    std::uint64_t capture_limit_bytes_ = 0;         // fixed while capturing
    std::atomic<std::uint64_t> captured_bytes_{0};  // capture thread writes
    std::atomic<bool> end_posted_{false};
    std::atomic<int> end_reason_{0};            // RecordingEnd posted first
    std::atomic<std::uint32_t> generation_{0};  // tells stale posted ends apart
};

// karivo's texts of the recording.
extern const char* const kRecordingTitle;  // "VarnoMP3录音混音器"

}  // namespace karivo
