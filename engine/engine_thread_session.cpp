/*
 * Runs one mix request without a window. It checks the files, fills an EngineState and a
 * TrackSlotTable, binds the encoder and effects libraries when needed, and opens the capture
 * device for record-mix. It then runs a MixEngine while the calling thread pumps a
 * HeadlessDispatcher. SessionView is the engine's page: it collects status texts and posts elapsed
 * seconds back to that dispatcher, so request.on_second runs on the calling thread. An external
 * stop flag is polled between dispatches and becomes a single engine.stop().
 */
#include "engine/engine_thread_session.h"

#include <csignal>
#include <memory>
#include <mutex>

#include "audio/capture_device.h"
#include "audio/capture_ring.h"
#include "audio/playback_queue.h"
#include "engine/fonwell_binding.h"
#include "engine/mix_arithmetic.h"
#include "libs/tessup/tessup.h"
#include "mp3/mp3_analysis.h"
#include "output/encova_binding.h"
#include "platform/msg.h"
#include "platform/prompt.h"

namespace karivo {

namespace {

// A private code that SessionView posts to itself, so the engine thread's progress reaches
// on_second through the dispatcher pumped by the caller.
constexpr unsigned kMsgSessionSecond = 0x7101;

// The page as the session plays it: collects the texts, moves the music sliders
// to the requested positions when the engine resets them, and hands the elapsed
// seconds to the calling thread.
class SessionView : public EngineView, public MsgTarget {
public:
    // Keeps a reference to the request, so the request must outlive the view; run_mix_request's
    // own parameter does.
    SessionView(const MixRequest& request, EngineState* state) : request_(request), state_(state) {}

    void attach(MixEngine* engine) { engine_ = engine; }

    // Called from the engine thread, so the list is guarded; on_status runs on that same thread.
    void show_status(const std::string& text) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            statuses_.push_back(text);
        }
        if (request_.on_status) request_.on_status(text);
    }
    void set_progress_range(int) override {}
    // Second 0 is not forwarded, so on_second first sees 1.
    void set_progress(int position_s) override {
        if (request_.on_second && position_s > 0)
            post_message(this, kMsgSessionSecond, static_cast<WParam>(position_s), 0);
    }
    void enable_operation_buttons(bool) override {}
    void reset_music_sliders() override {
        // The user moves the sliders right after the start.
        state_->music_gain_left.store(gain_from_slider(request_.gain_left_position));
        state_->music_gain_right.store(gain_from_slider(request_.gain_right_position));
    }
    void on_operation_ended(const EngineOutcome&) override {}

    // Drops seconds still queued after the engine has ended or the view was detached, so on_second
    // never sees a finished engine.
    LParam on_message(unsigned msg, WParam wparam, LParam) override {
        if (msg == kMsgSessionSecond && engine_ && engine_->busy())
            request_.on_second(*engine_, static_cast<int>(wparam));
        return 0;
    }

    // Returns a copy taken under the lock, since show_status may still be appending.
    std::vector<std::string> statuses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }

private:
    const MixRequest& request_;
    EngineState* state_;
    MixEngine* engine_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> statuses_;
};

// Operation 6 (play) and any other code fall to the default text.
const char* no_file_text(int operation) {
    switch (operation) {
        case OP_RECORDMIX:
            return "请选择需混录的MP3文件";
        case OP_TRANSCODE:
            return "请选择需转录的MP3文件";
        default:
            return "请选择需播放的MP3文件";
    }
}

}  // namespace

// Returns -1 and leaves every output untouched when the file cannot be described; otherwise the
// play time in seconds. vbr is 1 only for a positive VBR tag.
int mix_file_seconds(const std::string& path, int* sample_rate, int* channels, int* vbr,
                     std::int64_t* file_bytes) {
    Mp3FileInfo info{};
    if (mp3_get_file_info(path.c_str(), &info) != 0) return -1;
    *sample_rate = info.sample_rate;
    *channels = info.channels;
    *vbr = info.vbr_tag > 0 ? 1 : 0;
    *file_bytes = info.file_bytes;
    return mp3_play_time_s(info, 0);
}

MixRunReport run_mix_request(const MixRequest& request, const volatile int* stop_flag) {
    MixRunReport report;
    const bool single = request.operation != OP_MULTIMIX;
    // Tested before the empty check, so six files for a multi-mix give kTooManyFiles.
    if (!single && request.files.size() > 5) {
        message_box("选择混音播放的MP3文件太多", "MP3文件混合播放");
        report.result = MixRunResult::kTooManyFiles;
        return report;
    }
    // Single-file operations need exactly one file: two files for transcode end here with kNoFile.
    if (request.files.empty() || (single && request.files.size() != 1)) {
        message_box(single ? no_file_text(request.operation) : "没有选择播放的MP3文件记录",
                    single ? kEngineTitle : "MP3文件混合播放");
        report.result = MixRunResult::kNoFile;
        return report;
    }

    auto state = std::make_unique<EngineState>();
    auto table = std::make_unique<TrackSlotTable>();
    state->settings = request.settings;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        TrackSlot& slot = table->slots[i];
        slot.file_name = request.files[i];
        slot.duration_s = mix_file_seconds(slot.file_name, &slot.src_rate, &slot.src_channels,
                                           &slot.vbr, &slot.file_bytes);
        // The single-file page refuses what it cannot describe or what is too small;
        // the multi-mix list holds only files that were described. Either way the
        // file does not start.
        if (slot.duration_s < 0 ||
            (single && (slot.file_name.size() <= 3 || slot.file_bytes <= 1000))) {
            message_box(single ? no_file_text(request.operation) : "无效的MP3文件",
                        single ? kEngineTitle : "mp3文件增加");
            report.result = MixRunResult::kNoFile;
            return report;
        }
    }
    table->track_count = static_cast<int>(request.files.size());

    const Settings& cfg = request.settings;
    EncovaApi encova;
    // Output type 1 needs no encoder library; when nothing is bound, deps.encova stays nullptr.
    if (request.write_output && cfg.output_type != 1 && encova_bind(encova) != 0) {
        report.result = MixRunResult::kNoEncoder;
        return report;
    }
    std::unique_ptr<FonwellApi> fonwell;
    if (request.effects) {
        fonwell = std::make_unique<FonwellApi>();
        if (fonwell_bind(*fonwell) != 0) {
            report.result = MixRunResult::kNoEffects;
            return report;
        }
        // The effects are initialised at the output rate and channel count before effects_on is
        // set.
        fonwell->zorvmix_begin();
        fonwell->zorvmix_init(cfg.sample_rate, cfg.channels, 0);
        fonwell->zorvmix_datarefresh();
        state->effects_on.store(1);
    }

    // A file-size limit must end the operation as a failed write, not kill the
    // process before the file is finished.
    std::signal(SIGXFSZ, SIG_IGN);

    // Engine messages go to this dispatcher until the previous one is restored at the end.
    HeadlessDispatcher dispatcher;
    MsgDispatcher* previous = msg_install_dispatcher(&dispatcher);

    state->operation.store(request.operation);
    state->write_output.store(request.write_output ? 1 : 0);
    // The vocal cut applies only to single-file operations, and the noise filter only to
    // record-mix and transcode.
    state->vocal_cut_on.store(single && request.vocal_cut_on ? 1 : 0);
    state->vocal_cut_hz = request.vocal_cut_hz;
    state->vocal_cut_db = request.vocal_cut_db;
    const bool record_mix = request.operation == OP_RECORDMIX;
    const bool filters = record_mix || request.operation == OP_TRANSCODE;
    state->noise_filter_on.store(filters && request.noise_filter_on ? 1 : 0);

    MpaSlotDecoder slot_decoder;
    CaptureRing ring;
    std::unique_ptr<PlaybackQueue> playback;
    // With fast set there is no playback queue, so the engine neither plays nor waits between
    // blocks.
    if (!request.fast) playback = std::make_unique<PlaybackQueue>(state->running);
    Ctessup noise_filter;
    // The filter is set up only when it is on; the capture device receives it for record-mix.
    if (state->noise_filter_on.load()) {
        noise_filter.set_low_filter(request.high_cut_hz, 0.8f, cfg.sample_rate, cfg.channels);
        noise_filter.set_high_filter(request.low_cut_hz, 0.8f, cfg.sample_rate, cfg.channels);
    }
    CaptureDevice capture(*state, ring);

    EngineDeps deps;
    deps.state = state.get();
    deps.tracks = table.get();
    deps.slot_decoder = &slot_decoder;
    deps.encova = encova.bound() ? &encova : nullptr;
    deps.fonwell = fonwell.get();
    deps.playback = playback.get();
    deps.microphone = record_mix ? &ring : nullptr;
    SessionView view(request, state.get());
    {
        // Scoped so the engine is destroyed before the final drain and the dispatcher restore.
        MixEngine engine(deps, &view, request.observer);
        view.attach(&engine);
        engine.set_vocal_cut(request.vocal_cut_hz, request.vocal_cut_db);
        // The capture device (re)allocates the capture ring when it opens, so it opens
        // before the engine starts taking blocks from that ring.
        bool capture_ok = true;
        // On a failed open the engine never starts, busy() stays false, the loop is skipped and
        // kCaptureFailed survives the final check.
        if (record_mix) {
            capture.set_block_bytes(kRecordMixBlockBytes);
            capture.set_noise_filter(&noise_filter);
            capture.set_error_handler([&engine] { engine.report_device_failure(); });
            if (capture.capture_open(cfg.sample_rate, cfg.channels, 16) != CaptureDevice::kOpenOk) {
                message_box("打开录音设备失败", kEngineTitle, PromptButtons::kOk,
                            PromptIcon::kError);
                report.result = MixRunResult::kCaptureFailed;
                capture_ok = false;
            }
        }
        // start's result is ignored; if it refuses, busy() stays false and the session ends at
        // once.
        if (capture_ok) engine.start(EngineTargets{});
        bool stop_sent = false;
        // run_until returns when the engine ends or a stop is newly requested, or after its 100
        // timeout; stop_sent makes the stop go out only once.
        while (engine.busy()) {
            dispatcher.run_until(
                [&] { return !engine.busy() || (stop_flag && *stop_flag && !stop_sent); }, 100);
            if (stop_flag && *stop_flag && !stop_sent) {
                stop_sent = true;
                engine.stop();
            }
        }
        // Join before closing capture, because the engine takes blocks from the ring that the
        // capture device fills.
        engine.join();
        // The record-mix page closes the capture device when the engine has ended.
        capture.capture_close();
        // Delivers the seconds and statuses queued by the ending engine while the view is still
        // attached.
        dispatcher.run_pending();
        report.outcome = engine.outcome();
        view.attach(nullptr);
    }
    // Drains what was queued during the engine's teardown before the previous dispatcher returns.
    dispatcher.run_pending();
    msg_install_dispatcher(previous);
    report.statuses = view.statuses();
    // Only a result no earlier step set becomes kDone; kCaptureFailed is kept.
    if (report.result == MixRunResult::kInvalid) report.result = MixRunResult::kDone;
    return report;
}

}  // namespace karivo
