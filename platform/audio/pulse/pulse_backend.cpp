/*
 * Implements the pulse backend as a thin factory. It owns the recording-line selection shared by
 * the mixer and by every capture device it creates. It opens a short-lived connection for each
 * device count and server probe instead of holding one open.
 */
#include "platform/audio/pulse/pulse_backend.h"

#include "platform/audio/pulse/pulse_mixer.h"
#include "platform/audio/pulse/pulse_stream_guard.h"
#include "platform/audio/pulse/pulse_wave_in.h"
#include "platform/audio/pulse/pulse_wave_out.h"

namespace karivo {

namespace {

class PulseBackend : public AudioBackend {
public:
    // selection_ is declared before mixer_, so it exists when mixer_ takes a reference to it.
    PulseBackend() : selection_(std::make_shared<PulseSelection>()), mixer_(*selection_) {}

    const char* name() const override { return "pulse"; }
    int output_device_count() override {
        PulseConnection conn;
        if (conn.connect("karivo", kPulseOpenTimeout) != AudioResult::kOk) return 0;
        // A negative count means the sink listing failed or timed out; this is reported as no
        // sound card.
        int sinks = pulse_count_sinks(conn);
        return sinks < 0 ? 0 : sinks;
    }
    std::unique_ptr<WaveIn> make_wave_in() override {
        return std::make_unique<PulseWaveIn>(selection_);  // shares the choice
    }
    std::unique_ptr<WaveOut> make_wave_out() override { return std::make_unique<PulseWaveOut>(); }
    Mixer& mixer() override { return mixer_; }

private:
    // Shared with the capture devices, which may outlive a replaced backend.
    std::shared_ptr<PulseSelection> selection_;
    PulseMixer mixer_;
};

}  // namespace

std::unique_ptr<AudioBackend> make_pulse_backend() { return std::make_unique<PulseBackend>(); }

bool pulse_server_answers() {
    PulseConnection conn;
    return conn.connect("karivo", std::chrono::milliseconds(1000)) == AudioResult::kOk;
}

}  // namespace karivo
