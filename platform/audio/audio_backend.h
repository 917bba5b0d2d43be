// The one place that chooses the audio backend.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/mixer.h"
#include "platform/audio/wave_in.h"
#include "platform/audio/wave_out.h"

namespace karivo {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* name() const = 0;  // "pulse" or "virtual"
    // Number of playback devices (the waveOutGetNumDevs check); 0 means no sound card.
    virtual int output_device_count() = 0;
    virtual std::unique_ptr<WaveIn> make_wave_in() = 0;
    virtual std::unique_ptr<WaveOut> make_wave_out() = 0;
    // The recording-line mixer; shared by every caller, never nullptr.
    virtual Mixer& mixer() = 0;
};

// The process-wide backend, chosen on first use from KARIVO_AUDIO ("pulse" or
// "virtual"); unset means pulse when a server answers. Returns nullptr when no
// backend is available (no sound card). Thread-safe.
AudioBackend* audio_backend();

// Replaces the choice ("pulse", "virtual" or "" for automatic) before first use or
// between operations; used by the CLI's --audio option and by tests. Returns false
// for an unknown name.
bool audio_backend_select(const std::string& name);

}  // namespace karivo
