/*
 * Computes the low-pass coefficients once per setting and runs the filter per sample, keeping each
 * channel's history in the caller's VocalCutState so that successive blocks continue one filter.
 */
#include "engine/mix_vocal_cut.h"

#include <cmath>
#include <numbers>

#include "engine/mix_arithmetic.h"

namespace karivo {

VocalCutCoefficients vocal_cut_coefficients(double cutoff_hz, double depth_db, int rate_hz) {
    VocalCutCoefficients c;
    // A non-positive rate falls back to 44100 so the Nyquist limit below is meaningful.
    if (rate_hz <= 0) rate_hz = 44100;
    const double nyquist = rate_hz / 2.0;
    // A cutoff at or beyond Nyquist (or at 0) makes tan() blow up or vanish; keep it
    // just inside so a slider at an odd rate never yields an unstable filter.
    if (!(cutoff_hz > 1.0)) cutoff_hz = 1.0;
    if (cutoff_hz > nyquist * 0.99) cutoff_hz = nyquist * 0.99;
    // For 200 Hz at 44100 Hz, q is about 70.2; with 6 dB depth, k is about 0.355 and gain about
    // 0.501. The coefficients give unity gain at 0 Hz, so the bass is scaled by gain alone.
    const double q = 1.0 / std::tan(std::numbers::pi * cutoff_hz / rate_hz);
    const double k = std::numbers::sqrt2 * std::pow(10.0, -depth_db / 10.0);
    const double b0 = 1.0 / (1.0 + k * q + q * q);
    c.b0 = static_cast<float>(b0);
    c.b1 = static_cast<float>(2.0 * b0);
    c.b2 = static_cast<float>(b0);
    c.a1 = static_cast<float>(2.0 * b0 * (1.0 - q * q));
    c.a2 = static_cast<float>(b0 * (1.0 - k * q + q * q));
    c.gain = static_cast<float>(std::pow(10.0, -depth_db / 20.0));
    return c;
}

namespace {

inline float filter_step(float x, const VocalCutCoefficients& c, VocalCutChannelState* s) {
    // The history is shifted only after y has used the old values.
    const float y = c.b0 * x + c.b1 * s->x1 + c.b2 * s->x2 - c.a1 * s->y1 - c.a2 * s->y2;
    s->x2 = s->x1;
    s->x1 = x;
    s->y2 = s->y1;
    s->y1 = y;
    return y;
}

}  // namespace

void vocal_cut_apply(std::int16_t* samples, std::size_t frames, int channels,
                     const VocalCutCoefficients& c, VocalCutState* state) {
    if (channels == 2) {
        for (std::size_t f = 0; f < frames; ++f) {
            const float xl = samples[2 * f], xr = samples[2 * f + 1];
            const float low_l = c.gain * filter_step(xl, c, &state->channel[0]);
            const float low_r = c.gain * filter_step(xr, c, &state->channel[1]);
            // When both channels carry the same signal from the start, the highs cancel and each
            // output is just the scaled bass.
            const float high_l = xl - low_l, high_r = xr - low_r;
            samples[2 * f] = clamp_store(low_l + high_l - high_r);
            samples[2 * f + 1] = clamp_store(low_r + high_r - high_l);
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) filter_step(samples[f], c, &state->channel[0]);
}

}  // namespace karivo
