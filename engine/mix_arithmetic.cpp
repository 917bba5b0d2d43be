/*
 * Implements the sample helpers as plain loops over interleaved int16 data; every result passes
 * through clamp_store or an explicit limit so it cannot wrap.
 */
#include "engine/mix_arithmetic.h"

#include <cmath>

namespace karivo {

std::int16_t clamp_store(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    // NaN fails both comparisons above, so it is caught here before the cast.
    if (std::isnan(v)) return 0;
    return static_cast<std::int16_t>(v);  // conversion truncates toward zero
}

double gain_from_slider(int position) {
    if (position < 0) position = 0;
    if (position > 40) position = 40;
    // Each step is 1 dB: position 40 gives 10, 30 about 3.162, and 0 gives 0.1.
    return std::pow(10.0, (position - 20) * 0.05);
}

void scale_samples(std::int16_t* samples, std::size_t count, int channels, double gain_left,
                   double gain_right) {
    if (channels == 2) {
        if (gain_left != 1.0)
            for (std::size_t i = 0; i < count; i += 2)
                samples[i] = clamp_store(samples[i] * gain_left);
        if (gain_right != 1.0)
            for (std::size_t i = 1; i < count; i += 2)
                samples[i] = clamp_store(samples[i] * gain_right);
        return;
    }
    if (gain_left == 1.0) return;
    for (std::size_t i = 0; i < count; ++i) samples[i] = clamp_store(samples[i] * gain_left);
}

std::int16_t mix_two(std::int16_t a, std::int16_t b) {
    // Widened first because the product of two samples reaches 2^30, which still fits in 32 bits.
    const std::int32_t x = a, y = b;
    std::int32_t v;
    if (x < 0 && y < 0)
        v = x + y + (x * y) / 32767;
    else
        v = x + y - (x * y) / 32768;
    // Needed: 32767 mixed with 32767 gives 65534 - 32766 = 32768. Two halves, 16384 and 16384,
    // give 32768 - 8192 = 24576.
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<std::int16_t>(v);
}

void mix_into(std::int16_t* block, const std::int16_t* signal, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) block[i] = mix_two(block[i], signal[i]);
}

void mix_channel_into(std::int16_t* block, const std::int16_t* signal, std::size_t frames,
                      int channel) {
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t i = 2 * f + static_cast<std::size_t>(channel);
        block[i] = mix_two(block[i], signal[i]);
    }
}

void silence_channel(std::int16_t* samples, std::size_t frames, int channel) {
    for (std::size_t f = 0; f < frames; ++f) samples[2 * f + static_cast<std::size_t>(channel)] = 0;
}

}  // namespace karivo
