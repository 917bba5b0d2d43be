// The state one operation shares between the pages (UI thread), the capture
// device's handler and the engine thread. Flags are single atomic bytes written by
// the UI thread and read by the workers without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/settings.h"

namespace karivo {

class MsgTarget;

enum Operation : int {
    OP_NONE = 0,
    OP_RECORD = 1,
    OP_MULTIMIX = 3,
    OP_RECORDMIX = 4,
    OP_PLAY = 6,
    OP_TRANSCODE = 8,
};

struct EngineState {
    std::atomic<int> operation{OP_NONE};
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> paused{0};
    std::atomic<std::uint8_t> write_output{0};
    std::atomic<std::uint8_t> noise_filter_on{0};
    std::atomic<std::uint8_t> effects_on{0};
    std::atomic<std::uint8_t> vocal_cut_on{0};

    // Linear gains of the single-file operations; 1.0 at every start.
    std::atomic<double> music_gain_left{1.0};
    std::atomic<double> music_gain_right{1.0};

    // Vocal-cut filter: centre frequency, depth and the biquad derived from them.
    float vocal_cut_hz = 0, vocal_cut_db = 0;
    float vocal_cut_b0 = 0, vocal_cut_b1 = 0, vocal_cut_b2 = 0;
    float vocal_cut_a1 = 0, vocal_cut_a2 = 0, vocal_cut_gain = 0;

    // Where the running operation reports (status line, progress, level messages).
    MsgTarget* status_window = nullptr;
    int display_ids[2] = {0, 0};

    // The settings the operation started with (copied from the loaded settings).
    Settings settings;
};

}  // namespace karivo
