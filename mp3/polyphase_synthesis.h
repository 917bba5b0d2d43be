// Polyphase synthesis filter bank shared by every MPEG audio layer: turns one time
// slot of 32 subband samples per channel into 32 PCM samples (or 16 / 8 when the
// output rate is divided by 2 / 4). Runs in 32-bit floating point with a fast
// 32-, 16- or 8-point DCT for the matrixing step.
#pragma once

#include <cstdint>

namespace karivo::mp3 {

// How a float sample becomes a 16-bit sample. Both truncate toward zero after
// clamping; they differ only in the negative limit.
enum class PcmClamp : int {
    kInvalid = 0,
    kSymmetric = 1,  // -32767 ... +32767 (the stream decoder)
    kFull = 2,       // -32768 ... +32767 (the slot decoder)
};

// Converts one float sample (already in 16-bit units) as `clamp` says.
inline std::int16_t pcm_from_float(float value, PcmClamp clamp) {
    const float low = clamp == PcmClamp::kFull ? -32768.0f : -32767.0f;
    if (value >= 32767.0f) return 32767;
    if (value <= low) return static_cast<std::int16_t>(low);
    return static_cast<std::int16_t>(value);  // truncates toward zero
}

// Synthesis memory of up to two channels. Plain data: the caller owns it (embed it in
// a decoder record); nothing is allocated.
struct PolyphaseSynthesis {
    // Per channel a ring of 16 blocks of 64 matrixed values (the largest case; with a
    // rate divider only the first 16 * (64 >> shift) values are used).
    float ring[2][1024];
    int block_index[2];  // newest block of each channel's ring, 0..15
};

// Clears the memory of both channels (silence, as after opening a stream).
// Thread: any; the caller serialises use of one object.
void synthesis_reset(PolyphaseSynthesis* synthesis);

// Runs one time slot of one channel.
// Expects: `subband` holds 32 subband samples scaled so that 1.0 is full scale (only
//   the first 32 >> downsample_shift are read); channel is 0 or 1; downsample_shift is
//   0, 1 or 2.
// Writes: 32 >> downsample_shift PCM samples to out[0], out[stride], out[2 * stride]...
//   (stride 2 writes one channel of interleaved stereo), each scaled by 32768, clamped
//   by `clamp` and truncated toward zero.
// Real-time safe: no allocation, no locks.
void synthesis_run_slot(PolyphaseSynthesis* synthesis, int channel, const float* subband,
                        std::int16_t* out, int stride, PcmClamp clamp, int downsample_shift);

// As synthesis_run_slot, but for a mono mix of two channels: each output sample is
// the mean of the two channels' outputs. Used when a stereo stream is decoded to one
// channel. Both channels' memories advance.
void synthesis_run_slot_mono_mix(PolyphaseSynthesis* synthesis, const float* subband_left,
                                 const float* subband_right, std::int16_t* out, PcmClamp clamp,
                                 int downsample_shift);

}  // namespace karivo::mp3
