// A second-order IIR section (low-pass or high-pass, audio-cookbook design) run
// on every channel of interleaved 16-bit PCM, with per-channel state that carries
// over from one block to the next.
#pragma once

#include <cstdint>

namespace karivo::tessup {

enum class BiquadKind { kInvalid = 0, kLowPass, kHighPass };

class BiquadFilter {
public:
    static constexpr int kMaxChannels = 8;

    // Designs the section and clears its state. q is clamped to 0.1..10, the
    // cutoff to 1 Hz .. 0.49 x sample_rate. Returns false (filter off) for an
    // invalid kind, rate (< 1000 Hz), channel count (not 1..kMaxChannels) or
    // cutoff (< 1 Hz).
    bool design(BiquadKind kind, double cutoff_hz, double q, int sample_rate, int channels);
    void turn_off() { active_ = false; }
    bool active() const { return active_; }
    int channels() const { return channels_; }

    // Filters `frames` interleaved 16-bit little-endian frames in place (any
    // alignment). Output is clamped to the 16-bit range and truncated toward zero.
    // No allocation.
    void process(unsigned char* pcm, int frames);

private:
    bool active_ = false;
    int channels_ = 0;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_[kMaxChannels] = {};
    double z2_[kMaxChannels] = {};
};

}  // namespace karivo::tessup
