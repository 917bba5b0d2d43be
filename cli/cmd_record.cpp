// karivo-cli record: a plain recording through the recording controller, with the
// settings of orvandi.ini. The captured audio drives the clock: every captured
// second is one tick of the page's timer, pause and resume happen at captured
// positions, and the recording ends after exactly --seconds of captured audio, so
// any --speed of the virtual device records the same file.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "cli/cli_command.h"
#include "engine/engine_state.h"
#include "engine/fonwell_binding.h"
#include "engine/recording_capture_device.h"
#include "engine/recording_controller.h"
#include "engine/settings.h"
#include "libs/tessup/tessup.h"
#include "output/encova_binding.h"
#include "platform/audio/audio_backend.h"
#include "platform/msg.h"

namespace karivo::cli {
namespace {

// Posted by CapturedClock on the capture thread and handled by its on_message on the thread that
// runs the dispatcher.
constexpr unsigned kMsgCliClock = 0x7001;  // wParam: 1 tick, 2 pause or resume

// The page as a terminal shows it: status lines printed in order.
class PrintingView : public RecordingView, public MsgTarget {
public:
    // Status texts go straight to stdout, one per line; the clock and recording-state updates are
    // dropped, since the clock is driven by captured bytes.
    void show_status(const std::string& text) override { std::printf("%s\n", text.c_str()); }
    void show_clock(const std::string&) override {}
    void set_recording_state(bool) override {}
    // Level and main-window messages are sent to this object, whose on_message discards them.
    MsgTarget* level_window() override { return this; }
    MsgTarget* main_window() override { return this; }
    LParam on_message(unsigned, WParam, LParam) override { return 0; }
};

// Turns captured byte counts into the page's timer ticks and the scripted pause.
// Ticks are posted; a pause or resume is posted and then awaited, so it takes
// effect from the next captured block whatever the scheduling (the wait is bounded:
// should the UI thread be closing the device meanwhile, capture goes on after it).
class CapturedClock : public RecordingCaptureObserver, public MsgTarget {
public:
    // bytes_per_second is one second of captured PCM; pause_at and resume_at are byte positions, 0
    // meaning no scripted pause.
    CapturedClock(RecordingController* controller, std::uint64_t bytes_per_second,
                  std::uint64_t pause_at, std::uint64_t resume_at)
        : controller_(controller),
          bytes_per_second_(bytes_per_second),
          pause_at_(pause_at),
          resume_at_(resume_at) {}

    // Capture thread.
    void on_captured(std::uint64_t captured) override {
        // Posts one tick for each whole second newly captured: with 176400 bytes per second (44100
        // Hz stereo 16-bit), a jump from 170000 to 360000 bytes posts two ticks in one call.
        std::uint64_t seconds = captured / bytes_per_second_;
        while (seconds_posted_ < seconds) {
            ++seconds_posted_;
            post_message(this, kMsgCliClock, kTick, 0);
        }
        // pause_at > 0 doubles as "a pause was scripted"; the posted flags make each toggle happen
        // once although every later block also passes the position.
        if (pause_at_ > 0 && !pause_posted_ && captured >= pause_at_) {
            pause_posted_ = true;
            toggle_and_wait();
        }
        // Resume is considered only after the pause was posted, so a single large block that
        // passes both positions toggles twice, pause first.
        if (resume_at_ > 0 && pause_posted_ && !resume_posted_ && captured >= resume_at_) {
            resume_posted_ = true;
            toggle_and_wait();
        }
    }

    // UI thread.
    LParam on_message(unsigned msg, WParam wparam, LParam) override {
        // Only this clock's own messages are handled; anything else returns 0.
        if (msg != kMsgCliClock) return 0;
        if (wparam == kTick) {
            controller_->recording_tick();
        } else {
            controller_->recording_pause_toggle();
            // The release store pairs with the acquire load in toggle_and_wait, so the waiting
            // capture thread sees the toggle's effects once it sees the flag.
            toggled_.store(true, std::memory_order_release);
        }
        return 0;
    }

private:
    static constexpr WParam kTick = 1, kToggle = 2;

    // Clears the flag before posting so an earlier toggle's true is not taken for this one's, then
    // polls every millisecond for about 2000 ms and returns even if the toggle never ran.
    void toggle_and_wait() {
        toggled_.store(false, std::memory_order_relaxed);
        post_message(this, kMsgCliClock, kToggle, 0);
        for (int waited_ms = 0; waited_ms < 2000; ++waited_ms) {
            if (toggled_.load(std::memory_order_acquire)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    RecordingController* controller_;
    std::uint64_t bytes_per_second_;
    std::uint64_t pause_at_, resume_at_;
    // Ticks already posted; this and the two posted flags are touched only on the capture thread.
    std::uint64_t seconds_posted_ = 0;
    bool pause_posted_ = false, resume_posted_ = false;
    // The one field written on the UI thread and read on the capture thread.
    std::atomic<bool> toggled_{false};
};

// Rejects empty text, trailing characters and inf or nan, so "1e400", which overflows to infinity,
// fails.
bool parse_double(const std::string& text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A whole base-10 number within ±1000000000, which still fits in an int.
bool parse_int(const std::string& text, int* out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

// Gives the stored output_type index for a name, or -1; names are case-sensitive, so "MP3" is
// rejected.
int output_type_from(const std::string& name) {
    const char* names[] = {"mp3", "wav", "flv", "exe", "avi"};
    for (int i = 0; i < 5; ++i)
        if (name == names[i]) return i;
    return -1;
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "karivo-cli record: %s\n", text.c_str());
    print_usage();
    return 2;
}

int run_record(const CommandArgs& args) {
    ParsedArgs parsed;
    std::string error;
    if (!parse_command_args(args.args,
                            {"--seconds", "--source", "--volume", "--filter", "--type",
                             "--pause-at", "--resume-at"},
                            {"--effects"}, &parsed, &error))
        return usage_error(error);
    // record takes no files; the first stray positional argument is named in the error.
    if (!parsed.positional.empty()) return usage_error("unexpected " + parsed.positional[0]);

    double seconds = 0, pause_at = 0, resume_at = 0;
    // Only a positive, finite number of seconds is accepted.
    if (!parse_double(parsed.value("--seconds"), &seconds) || seconds <= 0)
        return usage_error("--seconds needs a positive number");
    RecordingStartParams params;
    params.source_index = 0;
    if (parsed.has("--source") && !parse_int(parsed.value("--source"), &params.source_index))
        return usage_error("--source needs a line index");
    if (parsed.has("--volume") &&
        (!parse_int(parsed.value("--volume"), &params.volume) || params.volume < 0))
        return usage_error("--volume needs a volume of 0 or more");
    if (parsed.has("--filter")) {
        std::string f = parsed.value("--filter");
        std::size_t comma = f.find(',');
        // The first number becomes high_pass_hz and the second low_pass_hz, so 200,3000 keeps the
        // band from 200 Hz to 3000 Hz.
        if (comma == std::string::npos || !parse_int(f.substr(0, comma), &params.high_pass_hz) ||
            !parse_int(f.substr(comma + 1), &params.low_pass_hz) || params.high_pass_hz < 100 ||
            params.high_pass_hz > 400 || params.low_pass_hz < 2000 || params.low_pass_hz > 4000)
            return usage_error("--filter needs LOW,HIGH with LOW 100..400 and HIGH 2000..4000");
        params.noise_filter_on = true;
    }
    bool has_pause = parsed.has("--pause-at"), has_resume = parsed.has("--resume-at");
    // Both positions go together, and 0 < pause < resume < seconds puts both toggles inside the
    // captured length.
    if (has_pause != has_resume) return usage_error("--pause-at and --resume-at go together");
    if (has_pause && (!parse_double(parsed.value("--pause-at"), &pause_at) ||
                      !parse_double(parsed.value("--resume-at"), &resume_at) || pause_at <= 0 ||
                      resume_at <= pause_at || resume_at >= seconds))
        return usage_error("need 0 < --pause-at < --resume-at < --seconds");

    // A file-size limit must end the recording as a failed write, not kill the
    // process before the file is finished.
    std::signal(SIGXFSZ, SIG_IGN);

    // With no backend available, the source index gets no upper-bound check.
    if (AudioBackend* backend = audio_backend()) {
        int lines = backend->mixer().line_count();
        if (params.source_index < 0 || params.source_index >= lines)
            return usage_error("--source must be a line index below " + std::to_string(lines) +
                               " (see karivo-cli devices)");
    }

    Settings settings;
    load_settings(&settings);
    if (parsed.has("--type")) {
        int type = output_type_from(parsed.value("--type"));
        if (type < 0) return usage_error("--type is one of mp3, wav, flv, exe, avi");
        settings.output_type = type;
    }

    EncovaApi encova;
    // Output type 1 (wav in the type list) needs no encoder, so the binding is made only for the
    // other types; a failed bind exits with 1.
    if (settings.output_type != 1 && encova_bind(encova) != 0) return 1;
    std::unique_ptr<FonwellApi> fonwell;
    if (parsed.has("--effects")) {
        fonwell = std::make_unique<FonwellApi>();
        if (fonwell_bind(*fonwell) != 0) return 1;
        // Effects are started here but switched on for the run only after the recording has
        // started.
        fonwell->zorvmix_begin();
    }
    Ctessup filter;

    HeadlessDispatcher dispatcher;
    // The previous dispatcher is put back before returning, on success and failure alike.
    MsgDispatcher* previous = msg_install_dispatcher(&dispatcher);

    EngineState state;
    CaptureRing ring;
    CaptureDevice device(state, ring);
    RecordingCaptureDevice capture(&device, &ring);
    PrintingView view;
    RecordingDeps deps;
    deps.state = &state;
    deps.capture = &capture;
    // Stays null when the encoder was not bound, that is, for wav output.
    deps.encova = encova.bound() ? &encova : nullptr;
    deps.fonwell = fonwell.get();
    deps.filter = &filter;
    RecordingController controller(deps, &view);

    // Bytes per frame of 16-bit PCM: 4 for stereo, 2 for mono.
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(settings.channels) * 2;
    // Seconds become whole frames, then bytes: at 44100 Hz stereo, 2.5 s is 110250 frames, 441000
    // bytes.
    auto at_bytes = [&](double s) {
        return static_cast<std::uint64_t>(std::llround(s * settings.sample_rate)) * frame_bytes;
    };
    // The capture limit in bytes sets the recording's length, whatever the device's speed.
    params.capture_limit_bytes = at_bytes(seconds);
    CapturedClock clock(&controller, at_bytes(1.0), has_pause ? at_bytes(pause_at) : 0,
                        has_pause ? at_bytes(resume_at) : 0);
    // Attached before the start, so the first captured block already counts.
    controller.set_capture_observer(&clock);

    int exit_code = 0;
    if (controller.recording_start(params, settings) != RecordingStartResult::kStarted) {
        exit_code = 1;
    } else {
        // effects_on is raised only after a successful start, followed by a refresh of the effect
        // state.
        if (fonwell) {
            state.effects_on.store(1);
            fonwell->zorvmix_datarefresh();
        }
        // The virtual device's speed tells how long the capture takes; real devices
        // (and speed 0) are given the recording's own length.
        double speed = 1.0;
        // Set by main from --speed; atof turns unreadable text into 0, which falls back to the
        // recording's own length.
        if (const char* s = std::getenv("KARIVO_VIRTUAL_SPEED")) speed = std::atof(s);
        // Allowed wall time is the expected capture time plus 30 s: 60 s at speed 4 waits up to 45
        // s.
        double expect_s = speed > 0 ? seconds / speed : seconds;
        int timeout_ms = static_cast<int>((expect_s + 30.0) * 1000.0);
        // Runs posted messages until the controller no longer reports running or the time runs
        // out.
        bool done = dispatcher.run_until([&] { return !controller.running(); }, timeout_ms);
        if (!done) {
            std::fprintf(stderr, "karivo-cli record: the capture delivered too little audio\n");
            // A timeout means the capture fell short of its limit, so the recording is stopped by
            // hand and counts as failed.
            controller.recording_stop();
            exit_code = 1;
        }
        // Runs what the end of the recording posted before the end reason is read.
        dispatcher.run_pending();
        // Any end other than kStopped gives exit code 1, but the output path is still printed.
        if (controller.last_end() != RecordingEnd::kStopped) exit_code = 1;
        std::printf("output: %s\n", controller.output_path().c_str());
    }
    // The clock is a local, so it is detached and its remaining posts are drained before it and
    // the controller go out of scope.
    controller.set_capture_observer(nullptr);
    dispatcher.run_pending();
    msg_install_dispatcher(previous);
    return exit_code;
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(record,
                   "record --seconds N [--source I] [--volume V] [--filter LOW,HIGH] [--effects]"
                   " [--type mp3|wav|flv|exe|avi] [--pause-at S --resume-at S]",
                   karivo::cli::run_record);
