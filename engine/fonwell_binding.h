// Binding of libfonwell.so, the sound effects (echo, reverb, three-band equaliser,
// output level) with their own Qt tool window, loaded by file name from the
// program's folder at start-up.
#pragma once

#include "platform/library.h"

namespace karivo {

extern "C" {
// Once, after the main window is built (UI thread).
typedef void (*ZorvmixBeginFn)();
// Hides and destroys the effects window.
typedef void (*ZorvmixCloseFn)();
// Prepares processing for a format (sample_rate in Hz, channels 1 or 2; flags 0) and
// clears the echo and reverb history. Returns 0, or -1 for an unsupported format
// (zorvmix_change then leaves blocks unchanged). Any thread; safe while another
// thread is inside zorvmix_change (the change takes effect at its next block).
typedef int (*ZorvmixInitFn)(int sample_rate, int channels, int flags);
// Applies the effects in place to `bytes` bytes of interleaved 16-bit PCM in the
// format of the last init (a trailing partial frame is left alone). Real-time
// safe: no allocation, locking or logging. With neutral settings the block is left
// unchanged. Returns 0, or -1 before any successful init.
typedef int (*ZorvmixChangeFn)(unsigned char* pcm, int bytes);
// 1 while the effects window is shown (or, without a QApplication, while it was
// last asked to be shown), else 0. The user closing the window makes it 0.
typedef unsigned char (*ZorvmixGetDispstatusFn)();
// 1 shows the effects window, 0 hides it. Any thread: the window is created and
// shown on the Qt GUI thread (queued when called from a worker). Without a
// QApplication only the state is recorded.
typedef void (*ZorvmixSetdispFn)(int flag);
// Echo: delay in ms (20..1000), feedback and wet level in percent (0..90, 0..100).
// A wet level of 0 turns the echo off.
typedef void (*ZorvmixSetechoFn)(int delay_ms, int feedback_percent, int wet_percent);
// Three-band equaliser gains in dB (-12..12) for low, middle and high.
typedef void (*ZorvmixSetiirFn)(int low_db, int mid_db, int high_db);
// Output level in percent (0 silence .. 200; 100 unchanged).
typedef void (*ZorvmixSetlevelFn)(int level_percent);
// Brings the window's sliders and the processing in line with the current
// settings; called after zorvmix_init at the start of every operation.
typedef void (*ZorvmixDatarefreshFn)();
}

struct FonwellApi {
    ZorvmixBeginFn zorvmix_begin = nullptr;
    ZorvmixCloseFn zorvmix_close = nullptr;
    ZorvmixInitFn zorvmix_init = nullptr;
    ZorvmixChangeFn zorvmix_change = nullptr;
    ZorvmixGetDispstatusFn zorvmix_get_dispstatus = nullptr;
    ZorvmixSetdispFn zorvmix_setdisp = nullptr;
    ZorvmixSetechoFn zorvmix_setecho = nullptr;
    ZorvmixSetiirFn zorvmix_setiir = nullptr;
    ZorvmixSetlevelFn zorvmix_setlevel = nullptr;
    ZorvmixDatarefreshFn zorvmix_datarefresh = nullptr;
    Library library;  // keeps libfonwell.so loaded while the api lives

    bool bound() const { return zorvmix_datarefresh != nullptr; }
};

// Loads libfonwell.so and looks up the ten zorvmix_ functions in the order above.
// On the first failure shows its message box titled "VarnoMP3录音混音器" through
// platform/prompt.h and returns the code; `api` is then left unbound:
//   -1 "装载动态库libfonwell.so错误"                          (library not loaded)
//   -2 "取libfonwell.so函数01错误，请检查是否该版本动态库"    (begin or datarefresh)
//   -2 "取libfonwell.so函数02错误，请检查是否该版本动态库"    (close)
//   -2 "取libfonwell.so函数03错误，请检查是否该版本动态库"    (init)
//   -2 "取libfonwell.so函数04错误，请检查是否该版本动态库"    (change .. setlevel)
// Returns 0 when every function is bound. UI thread, at start-up.
int fonwell_bind(FonwellApi& api);

}  // namespace karivo
