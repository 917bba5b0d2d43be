// The device-less backend for tests, CI and headless machines (see
// virtual_config.h for the environment it reads).
#pragma once

#include <memory>

#include "platform/audio/audio_backend.h"

namespace karivo {

// A new virtual backend; its lines come from KARIVO_VIRTUAL_LINES at creation.
std::unique_ptr<AudioBackend> make_virtual_backend();

}  // namespace karivo
