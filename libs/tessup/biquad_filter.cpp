/*
 * Designs a cookbook low-pass or high-pass biquad and runs it in place over interleaved 16-bit
 * PCM, keeping each channel's state from one call to the next. process does nothing until a design
 * call has succeeded, and a failed design leaves the filter off.
 */
#include "libs/tessup/biquad_filter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "libs/tessup/pcm16.h"

namespace karivo::tessup {

bool BiquadFilter::design(BiquadKind kind, double cutoff_hz, double q, int sample_rate,
                          int channels) {
    // Cleared first so any rejected input leaves the filter off instead of running old
    // coefficients.
    active_ = false;
    // Writing the cutoff test as !(cutoff_hz >= 1.0) also rejects NaN.
    if (kind == BiquadKind::kInvalid || sample_rate < 1000 || channels < 1 ||
        channels > kMaxChannels || !(cutoff_hz >= 1.0) || !std::isfinite(q))
        return false;
    // Keeps the cutoff below Nyquist, e.g. 30000 Hz at 48000 Hz becomes 23520 Hz.
    const double fc = std::min(cutoff_hz, 0.49 * sample_rate);
    q = std::clamp(q, 0.1, 10.0);
    const double w0 = 2.0 * std::numbers::pi * fc / sample_rate;
    const double cos_w0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (kind == BiquadKind::kLowPass) {
        b0_ = (1.0 - cos_w0) / 2.0 / a0;
        b1_ = (1.0 - cos_w0) / a0;
    } else {
        b0_ = (1.0 + cos_w0) / 2.0 / a0;
        b1_ = -(1.0 + cos_w0) / a0;
    }
    b2_ = b0_;
    a1_ = -2.0 * cos_w0 / a0;
    a2_ = (1.0 - alpha) / a0;
    channels_ = channels;
    std::fill(std::begin(z1_), std::end(z1_), 0.0);
    std::fill(std::begin(z2_), std::end(z2_), 0.0);
    active_ = true;
    return true;
}

void BiquadFilter::process(unsigned char* pcm, int frames) {
    if (!active_) return;
    for (int ch = 0; ch < channels_; ++ch) {
        // Each channel runs over the whole block in turn with its state held in locals, stepping
        // 2*channels bytes per frame.
        double z1 = z1_[ch], z2 = z2_[ch];
        const int stride = 2 * channels_;
        unsigned char* p = pcm + 2 * ch;
        for (int i = 0; i < frames; ++i, p += stride) {
            // Transposed direct form II.
            const double x = load16(p);
            const double y = b0_ * x + z1;
            z1 = b1_ * x - a1_ * y + z2;
            z2 = b2_ * x - a2_ * y;
            // Flush values far below one sample step so long silences never run on
            // denormal numbers; the rule is per sample, so block splits do not matter.
            if (std::fabs(z1) < 1e-20) z1 = 0.0;
            if (std::fabs(z2) < 1e-20) z2 = 0.0;
            const double clamped = std::clamp(y, -32768.0, 32767.0);
            store16(p, static_cast<std::int16_t>(clamped));  // truncates toward zero
        }
        z1_[ch] = z1;
        z2_[ch] = z2;
    }
}

}  // namespace karivo::tessup
