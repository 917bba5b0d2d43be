// Vocal cut: removes what the two stereo channels share (the centred voice) while
// keeping the low frequencies of both. A second-order low-pass per channel gives the
// bass; the rest of each channel is replaced by the difference of the channels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

struct VocalCutCoefficients {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float gain = 0;  // g = 10^(-depth_db / 20), applied to the low-passed signal
};

// Coefficients for cutoff_hz (fc) and depth_db (d) at rate_hz (fs):
// q = 1/tan(pi fc/fs), k = sqrt(2) 10^(-d/10), b0 = 1/(1 + kq + q^2), b1 = 2 b0,
// b2 = b0, a1 = 2 b0 (1 - q^2), a2 = b0 (1 - kq + q^2), gain = 10^(-d/20).
// Expects rate_hz > 0 and 0 < cutoff_hz < rate_hz / 2; otherwise the cutoff is
// limited into that range so the filter stays stable. Any thread.
VocalCutCoefficients vocal_cut_coefficients(double cutoff_hz, double depth_db, int rate_hz);

// Filter memory of one channel: the last two inputs and outputs. Zero at the start of
// an operation.
struct VocalCutChannelState {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

struct VocalCutState {
    VocalCutChannelState channel[2];
};

// Applies the vocal cut in place to `frames` frames of interleaved samples. Stereo:
// out_L = low_L + high_L - high_R, out_R = low_R + high_R - high_L with low = g*y and
// high = x - low, both clamp-and-stored. Mono: the filter runs (its state advances)
// but the samples are not changed. Engine thread; no allocation.
void vocal_cut_apply(std::int16_t* samples, std::size_t frames, int channels,
                     const VocalCutCoefficients& c, VocalCutState* state);

}  // namespace karivo
