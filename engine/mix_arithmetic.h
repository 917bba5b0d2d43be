// Sample arithmetic of the mix engine: scaling by a gain, clamping into 16 bits and
// the two-signal mix rule. Pure functions on caller-owned interleaved signed 16-bit
// samples; none allocates, locks or throws, so all may run on the engine thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

// Clamp-and-store: v >= 32767 gives 32767, v <= -32768 gives -32768, anything else is
// truncated toward zero. NaN gives 0.
std::int16_t clamp_store(double v);

// Slider position 0..40 to a linear gain: 10^((position - 20) * 0.05), so 20 is unity
// and the range is -20 dB .. +20 dB. Positions outside 0..40 are limited to it.
double gain_from_slider(int position);

// Scales `count` interleaved samples in place. A gain of exactly 1.0 leaves a channel
// untouched. With channels == 2 even samples take gain_left and odd ones gain_right;
// with one channel every sample takes gain_left.
void scale_samples(std::int16_t* samples, std::size_t count, int channels, double gain_left,
                   double gain_right);

// Mixes two samples (a is the block so far, b the new signal) in 32-bit integers:
// both negative: a + b + a*b/32767; otherwise a + b - a*b/32768 (division truncating
// toward zero), limited to -32768..32767. Symmetric; a sample mixed with silence is
// unchanged.
std::int16_t mix_two(std::int16_t a, std::int16_t b);

// block[i] = mix_two(block[i], signal[i]) for each of `count` samples.
void mix_into(std::int16_t* block, const std::int16_t* signal, std::size_t count);
// The same for one channel (0 left, 1 right) of `frames` stereo frames; the other
// channel of block is left as it is.
void mix_channel_into(std::int16_t* block, const std::int16_t* signal, std::size_t frames,
                      int channel);

// Sets one channel of stereo data to 0 (channel 0 left, 1 right).
void silence_channel(std::int16_t* samples, std::size_t frames, int channel);

}  // namespace karivo
