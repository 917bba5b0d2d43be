// The mix engine: one worker thread (engine_thread) that runs every operation built
// on MP3 files: play one file (6), record-mix (4), transcode (8) and the
// multi-file mix (3). For each 4096-byte output block it tops up every track
// through the stream splitter, mixes the tracks, applies the effects, writes the
// block to the output when the operation records, hands it to the display hook
// and plays it through the playback queue, whose blocking write paces the loop.
//
// Threads: start, stop, pause (EngineState::paused) and the track controls run on
// the UI thread; everything else on the engine thread. Flags and gains are atomics;
// the track bar's Stop and Restart are requests the engine carries out between
// blocks, so only the engine thread touches a slot's buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine_state.h"
#include "engine/engine_view.h"
#include "engine/track_slot.h"
#include "platform/msg.h"

namespace karivo {

class CaptureRing;
class PlaybackQueue;
struct EncovaApi;
struct FonwellApi;

// Message codes the engine sends (message kMsgEngine).
constexpr WParam kEngineMixEndedCode = 1;         // to the multi-mix page, lParam 1
constexpr WParam kEngineLevelCode = 12;           // levels to the multi-mix page
constexpr WParam kEngineOutputFinishedCode = 98;  // to the main window, lParam 98
constexpr WParam kLyricsSecondCode = 2;           // WM_LYRICS: lParam = elapsed second

struct EngineDeps {
    EngineState* state = nullptr;            // required
    TrackSlotTable* tracks = nullptr;        // required
    MpaSlotDecoder* slot_decoder = nullptr;  // required for MPEG-1 tracks
    const EncovaApi* encova = nullptr;       // required for the encoded output types
    const FonwellApi* fonwell = nullptr;     // optional: effects
    // The playback queue, built on state->running. nullptr runs the operation
    // without playing and without pacing (karivo-cli --fast).
    PlaybackQueue* playback = nullptr;
    CaptureRing* microphone = nullptr;  // record-mix: the capture ring
};

// Where the engine's messages go (any may be nullptr).
struct EngineTargets {
    MsgTarget* main_window = nullptr;   // 0x9990 (98, 98) when a file was finished
    MsgTarget* lyrics = nullptr;        // WM_LYRICS (2, elapsed second) once a second
    MsgTarget* page_notify = nullptr;   // 0x9990 (1, 1) at the end (multi-mix page)
    MsgTarget* level_window = nullptr;  // 0x9990 (12, levels) during a multi-file mix
};

class MixEngine {
public:
    // deps, view and observer must outlive the engine; view and observer may be
    // nullptr.
    MixEngine(const EngineDeps& deps, EngineView* view, EngineBlockObserver* observer = nullptr);
    ~MixEngine();  // stops a running operation and waits for it
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;

    // Starts engine_thread for state->operation (3, 4, 6 or 8) with
    // state->write_output, the settings in state->settings and the page's fields of
    // slots 0 .. tracks->track_count-1. Sets running = 1 and paused = 0 before the
    // thread starts. Returns false (nothing started) while an operation runs or
    // for another operation. UI thread.
    bool start(const EngineTargets& targets);
    // Stop: clears running; the thread then ends the operation. UI thread.
    void stop();
    // Waits until the thread has ended. UI thread (not the dispatcher's thread when
    // view calls are forwarded to it with waiting).
    void join();
    // True from start() until the thread has finished the operation.
    bool busy() const { return busy_.load(std::memory_order_acquire); }

    // Pause: only while an operation runs, sets EngineState::paused; nothing is
    // played or written while it is set. UI thread.
    void set_paused(bool paused);

    // The vocal-cut filter: cutoff and depth (the page's "范围" and "强度").
    // Takes effect at the next block; the coefficients are computed at the output
    // rate. Any thread.
    void set_vocal_cut(float cutoff_hz, float depth_db);

    // Track controls of the multi-mix page's track bars. UI thread.
    void set_track_gains(int slot, double gain_left, double gain_right);
    void set_track_channels(int slot, bool left_on, bool right_on);
    void set_track_paused(int slot, bool paused);
    // The slot becomes inactive and its file, ring, converter and decoder are
    // released, as when its file ends.
    void stop_track(int slot);
    // Reruns the slot's set-up: the file is checked again and, when valid, plays
    // from its first frame with gains 1.0 and both channels on.
    void restart_track(int slot);

    // The capture device failed (its error handler, any thread): the operation
    // ends as Stop does and reports EngineEnd::kDeviceFailed.
    void report_device_failure();

    // The outcome of the last operation; valid once busy() is false.
    const EngineOutcome& outcome() const { return outcome_; }

private:
    struct Run;
    void engine_thread();
    bool open_output(Run* run);
    void process_pass(Run* run);
    void show_progress(Run* run, int elapsed);
    void end_operation(Run* run, EngineEnd why);

    // Receives the level meter's posted messages on the UI thread and passes them
    // to the multi-mix page as 0x9990 with code 12. Lives with the engine, so
    // messages still queued after an operation find it.
    struct LevelForwarder : MsgTarget {
        std::atomic<MsgTarget*> page{nullptr};
        LParam on_message(unsigned msg, WParam wparam, LParam lparam) override;
    };

    EngineDeps deps_;
    LevelForwarder level_forwarder_;
    EngineView* view_;
    EngineBlockObserver* observer_;
    EngineTargets targets_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> device_failed_{false};
    std::atomic<float> vocal_cut_hz_{200.0f};
    std::atomic<float> vocal_cut_db_{6.0f};
    EngineOutcome outcome_;
};

// The texts of the mix engine.
extern const char* const kEngineTitle;       // "VarnoMP3录音混音器"
extern const char* const kDeviceFailedText;  // "音频设备错误，操作已停止"

}  // namespace karivo
