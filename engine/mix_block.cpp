/*
 * Builds one output block per pass. assemble_single_block runs scaling, channel muting, vocal cut
 * and microphone mixing on a single track, in that order. MultiMixPass folds each track of the
 * multi-file mix into a shared block: the first contributing track is copied and later ones are
 * mixed in. Callers construct one pass per block, call add_track for each track, then call finish.
 */
#include "engine/mix_block.h"

#include <algorithm>
#include <cstring>

#include "engine/mix_arithmetic.h"

namespace karivo {

void assemble_single_block(std::int16_t* chunk, std::size_t count, int channels,
                           const MixControls& controls, const VocalCutCoefficients* vocal_cut,
                           VocalCutState* state, std::int16_t* block, std::int16_t* music_out,
                           const std::int16_t* mic, std::size_t mic_count) {
    // The caller's chunk is changed in place even when block is a different buffer.
    scale_samples(chunk, count, channels, controls.gain_left, controls.gain_right);
    if (block != chunk) std::memcpy(block, chunk, count * sizeof(std::int16_t));
    const std::size_t frames = channels == 2 ? count / 2 : count;
    // left_on and right_on are ignored for mono data.
    if (channels == 2) {
        if (!controls.left_on) silence_channel(block, frames, 0);
        if (!controls.right_on) silence_channel(block, frames, 1);
    }
    if (vocal_cut && state) vocal_cut_apply(block, frames, channels, *vocal_cut, state);
    // Copied after the vocal cut and before the microphone, so it holds only the music.
    if (music_out) std::memcpy(music_out, block, count * sizeof(std::int16_t));
    // Only the first min(count, mic_count) samples get the microphone; the rest stay music.
    if (mic) mix_into(block, mic, std::min(count, mic_count));
}

MultiMixPass::MultiMixPass(std::int16_t* block, std::size_t count, int channels)
    : block_(block), count_(count), channels_(channels) {}

bool MultiMixPass::add_track(std::int16_t* chunk, const MixControls& c) {
    if (channels_ != 2) {
        if (!c.left_on) return false;
        scale_samples(chunk, count_, 1, c.gain_left, c.gain_left);
        if (!any_)
            std::memcpy(block_, chunk, count_ * sizeof(std::int16_t));
        else
            mix_into(block_, chunk, count_);
        any_ = true;
        return true;
    }
    if (!c.left_on && !c.right_on) return false;
    scale_samples(chunk, count_, 2, c.gain_left, c.gain_right);
    const std::size_t frames = count_ / 2;
    if (!any_) {
        std::memcpy(block_, chunk, count_ * sizeof(std::int16_t));
        if (!c.left_on) silence_channel(block_, frames, 0);
        if (!c.right_on) silence_channel(block_, frames, 1);
    } else {
        if (c.left_on) mix_channel_into(block_, chunk, frames, 0);
        if (c.right_on) mix_channel_into(block_, chunk, frames, 1);
    }
    any_ = true;
    return true;
}

bool MultiMixPass::finish() {
    if (!any_) std::memset(block_, 0, count_ * sizeof(std::int16_t));
    return any_;
}

}  // namespace karivo
