// One mix-engine operation run to its end without windows: what a page does around
// the engine (describe the files, fill the track slots and the shared state, bind
// the playback queue, open the capture device for a record-mix with its noise
// filter, start the engine, move the music sliders, stop it) for karivo-cli and the
// tests. The calling thread acts as the UI thread: it runs a HeadlessDispatcher
// until the operation has ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_thread.h"
#include "engine/settings.h"

namespace karivo {

struct MixRequest {
    int operation = OP_PLAY;         // OP_PLAY, OP_RECORDMIX, OP_TRANSCODE or OP_MULTIMIX
    bool write_output = false;       // play: false, record-mix and transcode: true
    std::vector<std::string> files;  // one for the single-file operations, 1..5 for the mix
    Settings settings;               // output type, format, encoder, output folder

    // The record-mix page's controls.
    bool vocal_cut_on = false;
    float vocal_cut_hz = 200.0f;  // "范围" 2..800
    float vocal_cut_db = 6.0f;    // "强度" 1..20
    int gain_left_position = 20;  // music-volume sliders 0..40, moved right after the start
    int gain_right_position = 20;
    bool noise_filter_on = false;
    int low_cut_hz = 300;    // "低频": the high-pass cutoff, 100..400
    int high_cut_hz = 3200;  // "高频": the low-pass cutoff, 2000..4000
    bool effects = false;    // effects window on (needs libfonwell.so)
    bool fast = false;       // no playback device, no pacing

    // Called on the calling thread each time the shown elapsed second changes, with
    // the engine (to pause, stop, move controls). Optional.
    std::function<void(MixEngine& engine, int elapsed_s)> on_second;
    // Receives every status text in order (on the engine thread). Optional.
    std::function<void(const std::string& text)> on_status;
    // The live display hook. Optional.
    EngineBlockObserver* observer = nullptr;
};

enum class MixRunResult {
    kInvalid = 0,
    kDone,           // the operation ran and ended (see outcome.end)
    kNoFile,         // a file is missing, too small or not MP3; the page's message was shown
    kTooManyFiles,   // more than five files for the multi-file mix
    kNoEncoder,      // libencova.so could not be bound (its message was shown)
    kNoEffects,      // libfonwell.so could not be bound
    kCaptureFailed,  // "打开录音设备失败"
};

struct MixRunReport {
    MixRunResult result = MixRunResult::kInvalid;
    EngineOutcome outcome;
    std::vector<std::string> statuses;  // every status text, in order
};

// Runs the request to its end (or until `stop_flag` becomes non-zero, which acts as
// the Stop button). Thread: the caller's, which must not be another dispatcher's.
MixRunReport run_mix_request(const MixRequest& request, const volatile int* stop_flag = nullptr);

// Play time of a file in seconds, as the pages compute it from the analysis.
int mix_file_seconds(const std::string& path, int* sample_rate, int* channels, int* vbr,
                     std::int64_t* file_bytes);

}  // namespace karivo
