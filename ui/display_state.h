// State of the waveform and spectrum displays that the main window's display
// buttons change while a drawing thread reads it. Single 32-bit values, read once
// per block by the drawing side; no lock.
#pragma once

#include <atomic>

namespace karivo {

struct DisplayState {
    std::atomic<int> display_mode{1};     // 0..4; 0 draws no bars
    std::atomic<int> bar_width{1};        // pixel width of one spectrum bar, 1..10
    std::atomic<int> spectrum_bins{128};  // bins shown; set by the spectrum set-up
    std::atomic<int> bar_count{128};      // spectrum_bins / bar_width
};

// The type button: 0 or 1 → 2 → 3 → 4 → 1. Returns the new type. UI thread.
int display_mode_next(DisplayState* state);
// bar_width + 1 when that stays ≤ 10, recomputing bar_count. UI thread.
void spectrum_zoom_in(DisplayState* state);
// bar_width − 1 when that stays ≥ 1, recomputing bar_count. UI thread.
void spectrum_zoom_out(DisplayState* state);

}  // namespace karivo
