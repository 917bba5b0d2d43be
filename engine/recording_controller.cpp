/*
 * Runs the plain recording's life on the UI thread. recording_start checks the source, applies the
 * input line and the filters, opens the output file and then the capture device, and sets the
 * per-recording state that the capture thread reads. Stop, a device failure or an end posted from
 * the capture thread all lead to finish_stop. It closes the capture before finishing the file, so
 * no block is written while the file is being finished. A generation counter lets on_posted_end
 * ignore ends posted for a recording that has already stopped.
 */
#include "engine/recording_controller.h"

#include <cstdio>
#include <ctime>

#include "audio/capture_device.h"
#include "audio/input_lines.h"
#include "engine/fonwell_binding.h"
#include "libs/tessup/tessup.h"
#include "platform/prompt.h"

namespace karivo {

const char* const kRecordingTitle = "VarnoMP3录音混音器";

namespace {

constexpr float kRecordingFilterFactor = 0.5f;
constexpr WParam kOutputFinishedCode = 98;

// Sizes the string with a counting snprintf first. For a result of 10 bytes it resizes to 11,
// writes 10 characters plus the terminator, and pop_back leaves the 10 characters.
std::string format_text(const char* pattern, const std::string& text) {
    std::string out;
    out.resize(std::snprintf(nullptr, 0, pattern, text.c_str()) + 1);
    std::snprintf(out.data(), out.size(), pattern, text.c_str());
    out.pop_back();
    return out;
}

// Splits seconds into hours, minutes and seconds. For example, 3725 gives 3725/3600 = 1,
// 3725/60%60 = 2 and 3725%60 = 5, so the text is "01:02:05".
std::string clock_text(int seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm instead of a shared static one.
    localtime_r(&now, &local);
    return local;
}

}  // namespace

RecordingController::RecordingController(const RecordingDeps& deps, RecordingView* view)
    : state_(deps.state),
      capture_(deps.capture),
      fonwell_(deps.fonwell),
      filter_(deps.filter),
      view_(view),
      output_(deps.encova) {}

RecordingController::~RecordingController() {
    if (recording_) recording_stop();
}

RecordingStartResult RecordingController::recording_start(const RecordingStartParams& params,
                                                          const Settings& settings) {
    if (recording_ || state_->running.load()) return RecordingStartResult::kAlreadyRunning;
    if (params.source_index < 0) {
        message_box("请选择录音声音", kRecordingTitle);
        return RecordingStartResult::kNoSource;
    }
    // Cleared so that a failed start does not leave the previous recording's path in place.
    output_path_.clear();
    state_->settings = settings;
    state_->noise_filter_on.store(params.noise_filter_on ? 1 : 0);
    {
        InputLine line(params.source_index);
        line.make_recording_source();
        if (params.volume >= 0) line.volume_set(params.volume);
    }
    const int rate = settings.sample_rate;
    channels_ = settings.channels;
    const int block_bytes = capture_block_bytes(rate, channels_);
    // The filters are set up only when the noise filter is asked for and a filter object exists;
    // recording_on_block applies them under the same two conditions.
    if (params.noise_filter_on && filter_) {
        // The low-pass takes the upper slider, the high-pass the lower one: together
        // they keep the voice band between them.
        filter_->set_low_filter(params.low_pass_hz, kRecordingFilterFactor, rate, channels_);
        filter_->set_high_filter(params.high_pass_hz, kRecordingFilterFactor, rate, channels_);
    }
    state_->paused.store(0);

    OutputSpec spec;
    spec.type = static_cast<OutputType>(settings.output_type);
    spec.kind = OutputKind::kRecording;
    spec.output_dir = settings.output_dir;
    spec.sample_rate = rate;
    spec.channels = channels_;
    spec.mp3_cbr_kbps = settings.mp3_cbr_kbps;
    spec.start_local = local_now();

    // The flags are raised before the file opens. Both failure paths below clear them again.
    state_->running.store(1);
    state_->paused.store(0);
    state_->write_output.store(1);
    OutputStatus opened = output_.open(spec, encoder_settings_from(settings));
    if (opened != OutputStatus::kOk) {
        state_->running.store(0);
        state_->write_output.store(0);
        // Only the AVI failure gets its own message and result. Any other failure of open is
        // reported as a general open failure.
        bool avi = opened == OutputStatus::kAviOpenFailed;
        message_box(avi ? "打开生成AVI视频文件出错" : "打开保存文件失败", kRecordingTitle);
        return avi ? RecordingStartResult::kAviOpenFailed : RecordingStartResult::kOpenFailed;
    }
    output_path_ = output_.output_path();
    bytes_in_ = 0;
    bytes_out_ = 0;
    state_->operation.store(OP_RECORD);

    meter_.configure(rate, channels_);
    level_window_ = view_ ? view_->level_window() : nullptr;
    // The capture thread reads this state from its first block onward, so it is reset before the
    // capture opens. The generation bump makes ends posted by an earlier recording fail the check
    // in on_posted_end.
    capture_limit_bytes_ = params.capture_limit_bytes;
    captured_bytes_.store(0);
    end_posted_.store(false);
    end_reason_.store(0);
    generation_.fetch_add(1);
    last_end_ = RecordingEnd::kInvalid;
    recording_ = true;
    // The effects take the format before the first block can reach them.
    if (fonwell_ && fonwell_->bound()) fonwell_->zorvmix_init(rate, channels_, 0);

    // When the device fails to open, abandon finishes the already created file without flushing
    // the encoder, so the file stays a valid empty one.
    if (capture_->open(rate, channels_, block_bytes, this) != 0) {
        recording_ = false;
        output_.abandon();
        meter_.reset();
        state_->running.store(0);
        state_->write_output.store(0);
        message_box("打开录音设备失败", kRecordingTitle);
        return RecordingStartResult::kDeviceFailed;
    }
    elapsed_s_ = 0;
    if (view_) view_->set_recording_state(true);
    return RecordingStartResult::kStarted;
}

LParam RecordingController::EndTarget::on_message(unsigned msg, WParam wparam, LParam lparam) {
    // Only the end message is handled; every message returns 0.
    if (msg == kMsgRecordingEnd)
        owner_->on_posted_end(static_cast<RecordingEnd>(wparam),
                              static_cast<std::uint32_t>(lparam));
    return 0;
}

void RecordingController::on_posted_end(RecordingEnd why, std::uint32_t generation) {
    // finish_stop bumps the generation. For example, an end posted with generation 3 that arrives
    // after Stop has moved the counter to 4 does nothing.
    if (!recording_ || generation != generation_.load()) return;  // already stopped
    finish_stop(why);
}

void RecordingController::recording_pause_toggle() {
    if (!recording_ || !state_->running.load()) return;
    // Pausing shows a status line; resuming shows nothing. While paused, recording_on_block still
    // filters, meters and counts blocks but skips the output.
    bool now_paused = state_->paused.load() == 0;
    state_->paused.store(now_paused ? 1 : 0);
    if (now_paused && view_) view_->show_status("暂停文件的录音****");
}

void RecordingController::recording_tick() {
    // Only unpaused seconds are counted, so the clock shows recorded time, not wall time.
    if (!recording_ || !state_->running.load() || state_->paused.load()) return;
    ++elapsed_s_;
    if (!view_) return;
    view_->show_clock(clock_text(elapsed_s_));
    std::string status = format_text("正在录音 保存在文件%s [", output_path_);
    view_->show_status(status + std::to_string(elapsed_s_) + "]秒");
}

void RecordingController::recording_stop() {
    // Also when someone else cleared `running` (the exit sequence): the file must
    // still be finished.
    if (!recording_) return;
    // A failure already found on the capture thread decides how this stop reads.
    RecordingEnd why =
        end_posted_.load() ? static_cast<RecordingEnd>(end_reason_.load()) : RecordingEnd::kStopped;
    finish_stop(why);
}

void RecordingController::finish_stop(RecordingEnd why) {
    // The flags are cleared first. capture_->close then guarantees that the capture thread is no
    // longer inside write_pcm_block when output_.finish runs.
    state_->running.store(0);
    state_->write_output.store(0);
    state_->paused.store(0);
    capture_->close();  // no block arrives after this returns
    recording_ = false;
    // Bumped again so that an end posted by this recording before the close is ignored when it
    // arrives.
    generation_.fetch_add(1);
    OutputStatus finished = output_.finish();
    // A failure while finishing the file overrides whatever reason the stop had.
    if (finished == OutputStatus::kWriteFailed) why = RecordingEnd::kWriteFailed;
    bytes_in_ = output_.bytes_in();
    bytes_out_ = output_.bytes_out();
    // The output manager shows this count as the file's bytes; for a recording into
    // any type but MP3 it is the PCM taken in.
    if (output_.type() != OutputType::kMp3) bytes_out_ = bytes_in_;
    meter_.reset();
    last_end_ = why;
    if (view_) {
        // The main window gets the finished-file notice before the page leaves its recording
        // state.
        send_message(view_->main_window(), kMsgEngine, kOutputFinishedCode,
                     static_cast<LParam>(kOutputFinishedCode));
        view_->set_recording_state(false);
        view_->show_status(format_text("录音结束 文件保存在%s", output_path_));
    }
    if (fonwell_ && fonwell_->bound()) fonwell_->zorvmix_setdisp(0);
    // Only write and device failures show a box. A stop, the capture limit and the size limit end
    // silently.
    if (why == RecordingEnd::kWriteFailed)
        message_box(format_text("输出文件写入失败 %s", output_path_), kRecordingTitle,
                    PromptButtons::kOk, PromptIcon::kError);
    else if (why == RecordingEnd::kDeviceFailed)
        message_box("录音设备错误，录音已停止", kRecordingTitle, PromptButtons::kOk,
                    PromptIcon::kError);
}

}  // namespace karivo
