// Block assembly of the mix engine: how the 4096-byte chunks of the tracks (already
// in the output's rate and channel layout) become the output block of one pass for
// each operation. Engine thread; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mix_vocal_cut.h"

namespace karivo {

constexpr std::size_t kEngineBlockBytes = 4096;
constexpr std::size_t kEngineBlockSamples = kEngineBlockBytes / 2;

// What the user set for one source of the mix: gains and, for stereo data, which
// channels are heard.
struct MixControls {
    double gain_left = 1.0;
    double gain_right = 1.0;
    bool left_on = true;
    bool right_on = true;
};

// Play (6), transcode (8) and record-mix (4). `chunk` (count samples, `channels`
// interleaved) is scaled in place by the gains; a disabled channel of stereo data is
// set to 0; with `vocal_cut` non-null the vocal cut is applied with `state`. The
// result is the block (written to `block`, which may equal `chunk`).
// Record-mix passes `music_out` (receives a copy of the block before the
// microphone, i.e. what the user hears) and `mic` (mic_count samples at the output
// layout, or nullptr when no microphone block is ready): the microphone is mixed
// into the block sample by sample with mix_two, the block as a.
void assemble_single_block(std::int16_t* chunk, std::size_t count, int channels,
                           const MixControls& controls, const VocalCutCoefficients* vocal_cut,
                           VocalCutState* state, std::int16_t* block, std::int16_t* music_out,
                           const std::int16_t* mic, std::size_t mic_count);

// Multi-file mix (3): one pass over the tracks builds one block.
class MultiMixPass {
public:
    // block holds `count` samples of `channels` interleaved channels; it is written
    // by add_track and finish.
    MultiMixPass(std::int16_t* block, std::size_t count, int channels);

    // Scales `chunk` in place by the track's gains and mixes it into the block: the
    // first contributing track sets the block (a stereo track with one channel on
    // gives that channel and zeros in the other), later ones are mixed channel by
    // channel where enabled. Mono data contributes only when left_on. Returns true
    // when the track contributed.
    bool add_track(std::int16_t* chunk, const MixControls& controls);

    // Makes the block silent when no track contributed. Returns whether any did.
    bool finish();

private:
    std::int16_t* block_;
    std::size_t count_;
    int channels_;
    bool any_ = false;
};

}  // namespace karivo
