/*
 * Builds the device-less backend: one mixer whose line names are read from the environment when
 * the backend is created, and a new virtual capture or playback device on each request.
 */
#include "platform/audio/virtual/virtual_backend.h"

#include "platform/audio/virtual/virtual_mixer.h"
#include "platform/audio/virtual/virtual_wave_in.h"
#include "platform/audio/virtual/virtual_wave_out.h"

namespace karivo {

namespace {

class VirtualBackend : public AudioBackend {
public:
    // The line names are read only here, so changing the variable later does not change this
    // mixer.
    VirtualBackend() : mixer_(virtual_line_names_from_env()) {}

    const char* name() const override { return "virtual"; }
    int output_device_count() override { return 1; }
    std::unique_ptr<WaveIn> make_wave_in() override { return std::make_unique<VirtualWaveIn>(); }
    std::unique_ptr<WaveOut> make_wave_out() override { return std::make_unique<VirtualWaveOut>(); }
    Mixer& mixer() override { return mixer_; }

private:
    VirtualMixer mixer_;
};

}  // namespace

std::unique_ptr<AudioBackend> make_virtual_backend() { return std::make_unique<VirtualBackend>(); }

}  // namespace karivo
