// The PulseAudio backend (also serves PipeWire through pipewire-pulse).
#pragma once

#include <memory>

#include "platform/audio/audio_backend.h"

namespace karivo {

// A pulse backend. It connects per device and per mixer call, so it works with a
// server that starts or restarts later; without a server its devices fail to open
// and output_device_count() is 0.
std::unique_ptr<AudioBackend> make_pulse_backend();

// True when a server (PULSE_SERVER or the default) answers within a second; never
// spawns one.
bool pulse_server_answers();

}  // namespace karivo
