// The C exports of libfonwell.so. The program binds the ten of
// engine/fonwell_binding.h (contracts there); zorvmix_setreverb is an extra for
// tools and tests.
#pragma once

#define FONWELL_EXPORT extern "C" __attribute__((visibility("default")))

FONWELL_EXPORT void zorvmix_begin();
FONWELL_EXPORT void zorvmix_close();
FONWELL_EXPORT int zorvmix_init(int sample_rate, int channels, int flags);
FONWELL_EXPORT int zorvmix_change(unsigned char* pcm, int bytes);
FONWELL_EXPORT unsigned char zorvmix_get_dispstatus();
FONWELL_EXPORT void zorvmix_setdisp(int flag);
FONWELL_EXPORT void zorvmix_setecho(int delay_ms, int feedback_percent, int wet_percent);
FONWELL_EXPORT void zorvmix_setiir(int low_db, int mid_db, int high_db);
FONWELL_EXPORT void zorvmix_setlevel(int level_percent);
FONWELL_EXPORT void zorvmix_datarefresh();
// Reverb amount in percent (0 off .. 100).
FONWELL_EXPORT void zorvmix_setreverb(int percent);
