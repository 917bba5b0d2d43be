/*
 * Steps the display type and the spectrum bar width in a DisplayState, keeping bar_count equal to
 * spectrum_bins divided by the new width.
 */
#include "ui/display_state.h"

namespace karivo {

int display_mode_next(DisplayState* s) {
    int next = s->display_mode.load() + 1;
    // Modes 0 and 1 both lead to 2, and 4 wraps to 1.
    if (next < 2) next = 2;
    if (next > 4) next = 1;
    s->display_mode.store(next);
    return next;
}

void spectrum_zoom_in(DisplayState* s) {
    const int w = s->bar_width.load();
    if (w + 1 > 10) return;
    s->bar_width.store(w + 1);
    // With 128 bins, width 1 → 2 gives 64 bars.
    s->bar_count.store(s->spectrum_bins.load() / (w + 1));
}

void spectrum_zoom_out(DisplayState* s) {
    const int w = s->bar_width.load();
    if (w < 2) return;
    s->bar_width.store(w - 1);
    s->bar_count.store(s->spectrum_bins.load() / (w - 1));
}

}  // namespace karivo
