/*
 * Turns a mix command's arguments into a MixRequest and runs it to an exit code. parse_mix_options
 * sends the shared valued options and flags through parse_command_args, loads the stored settings
 * and then overrides them with range-checked values. run_mix_command installs a status printer and
 * SIGINT/SIGTERM handlers that set a stop flag, hands the request to run_mix_request, restores the
 * previous handlers and maps the engine's end to 0 or 1. g_stop_requested is the only state shared
 * between the signal handler and the run, and it is cleared before each run.
 */
#include "cli/cmd_mix_runner.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace karivo::cli {
namespace {

// Set to 1 by on_interrupt; its address goes to run_mix_request, which is how Ctrl-C reaches the
// running operation.
volatile int g_stop_requested = 0;

void on_interrupt(int) { g_stop_requested = 1; }

int usage_error(const char* command, const std::string& text) {
    std::fprintf(stderr, "karivo-cli %s: %s\n", command, text.c_str());
    print_usage();
    return 2;
}

// Accepts only a whole base-10 number: empty text, trailing characters as in "12x" and values
// beyond ±1000000 fail, so the range checks of the callers never see an overflowed value.
bool parse_int(const std::string& text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits at the first comma: "300,3000" gives 300 and 3000, while "300" (no comma) or "300,3000,1"
// (second part "3000,1" is no number) fails.
bool parse_pair(const std::string& text, int* a, int* b) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && parse_int(text.substr(0, comma), a) &&
           parse_int(text.substr(comma + 1), b);
}

// Progress texts are those ending in "]秒" (one byte plus a three-byte UTF-8 character), as the
// engine's "[elapsed/total]秒" status lines do; on a terminal they are redrawn in place.
bool is_progress_text(const std::string& text) {
    return text.size() > 4 && text.compare(text.size() - 4, 4, "]秒") == 0;
}

// Maps each failure end to the text printed on stderr; kFinished and kStopped are handled before
// this is called, and any other end gives an empty text.
const char* end_text(EngineEnd end) {
    switch (end) {
        case EngineEnd::kOpenFailed:
            return "打开保存文件失败";
        case EngineEnd::kAviOpenFailed:
            return "打开生成AVI视频文件出错";
        case EngineEnd::kDeviceFailed:
            return kDeviceFailedText;
        case EngineEnd::kWriteFailed:
            return "输出文件写入失败";
        case EngineEnd::kLimitReached:
            return "输出文件已达到该类型的大小上限";
        default:
            return "";
    }
}

}  // namespace

int parse_mix_options(const char* command, const CommandArgs& args,
                      const std::vector<std::string>& extra_flags, MixRequest* request,
                      ParsedArgs* parsed) {
    std::vector<std::string> flags = {"--effects", "--fast"};
    flags.insert(flags.end(), extra_flags.begin(), extra_flags.end());
    std::string error;
    if (!parse_command_args(args.args, {"--type", "--vocal-cut", "--gain", "--filter"}, flags,
                            parsed, &error))
        return usage_error(command, error);
    // Settings are loaded before the overrides, so --type replaces only output_type for this run;
    // on the first bad option the request is left partly filled and 2 is returned.
    load_settings(&request->settings);
    if (parsed->has("--type")) {
        // The index of the name becomes output_type, the same order the settings command prints.
        const char* names[] = {"mp3", "wav", "flv", "exe", "avi"};
        int type = -1;
        for (int i = 0; i < 5; ++i)
            if (parsed->value("--type") == names[i]) type = i;
        if (type < 0) return usage_error(command, "--type is one of mp3, wav, flv, exe, avi");
        request->settings.output_type = type;
    }
    if (parsed->has("--vocal-cut")) {
        int hz = 0, db = 0;
        // E.g. --vocal-cut 300,8 gives a 300 Hz centre and an 8 dB depth, both stored as floats.
        if (!parse_pair(parsed->value("--vocal-cut"), &hz, &db) || hz < 2 || hz > 800 || db < 1 ||
            db > 20)
            return usage_error(command, "--vocal-cut needs HZ,DB with HZ 2..800 and DB 1..20");
        request->vocal_cut_on = true;
        request->vocal_cut_hz = static_cast<float>(hz);
        request->vocal_cut_db = static_cast<float>(db);
    }
    if (parsed->has("--gain")) {
        int l = 0, r = 0;
        // The values stay slider positions here, not gains; 0 and 40 are both accepted.
        if (!parse_pair(parsed->value("--gain"), &l, &r) || l < 0 || l > 40 || r < 0 || r > 40)
            return usage_error(command, "--gain needs LEFT,RIGHT slider positions 0..40");
        request->gain_left_position = l;
        request->gain_right_position = r;
    }
    if (parsed->has("--filter")) {
        int low = 0, high = 0;
        if (!parse_pair(parsed->value("--filter"), &low, &high) || low < 100 || low > 400 ||
            high < 2000 || high > 4000)
            return usage_error(command,
                               "--filter needs LOW,HIGH with LOW 100..400 and HIGH 2000..4000");
        request->noise_filter_on = true;
        request->low_cut_hz = low;
        request->high_cut_hz = high;
    }
    request->effects = parsed->has("--effects");
    request->fast = parsed->has("--fast");
    // Positional arguments become the file list unchecked; each command checks the count itself.
    request->files = parsed->positional;
    return 0;
}

int run_mix_command(const char* command, MixRequest* request) {
    // Progress is redrawn with carriage return and erase-line only when stdout is a terminal; into
    // a pipe every text, progress included, is a line of its own.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    bool progress_open = false;
    // progress_open records that the cursor sits after a redrawn progress line, so the next normal
    // text first ends that line; both locals are captured by reference.
    request->on_status = [&](const std::string& text) {
        if (terminal && is_progress_text(text)) {
            std::printf("\r\033[K%s", text.c_str());
            progress_open = true;
        } else {
            std::printf("%s%s\n", progress_open ? "\n" : "", text.c_str());
            progress_open = false;
        }
        std::fflush(stdout);
    };
    // Cleared before the handlers go in, so a Ctrl-C from an earlier run does not stop this one at
    // once.
    g_stop_requested = 0;
    // The previous handlers are saved and put back after the run, so Ctrl-C outside the operation
    // behaves as before.
    auto old_int = std::signal(SIGINT, on_interrupt);
    auto old_term = std::signal(SIGTERM, on_interrupt);
    const MixRunReport report = run_mix_request(*request, &g_stop_requested);
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
    // Ends a progress line left open by the last status text, so the following output starts on
    // its own line.
    if (progress_open) std::printf("\n");

    // kDone only means the operation started; how it ended is in outcome.end.
    if (report.result != MixRunResult::kDone) {
        std::fprintf(stderr, "karivo-cli %s: the operation did not start\n", command);
        return 1;
    }
    const EngineOutcome& o = report.outcome;
    if (o.wrote_file) std::printf("output: %s\n", o.output_path.c_str());
    std::fflush(stdout);
    // A normal end and a Ctrl-C stop both count as success; the output path was printed before
    // either case.
    if (o.end == EngineEnd::kFinished || o.end == EngineEnd::kStopped) return 0;
    std::fprintf(stderr, "karivo-cli %s: %s\n", command, end_text(o.end));
    return 1;
}

}  // namespace karivo::cli
