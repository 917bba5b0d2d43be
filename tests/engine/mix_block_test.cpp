// Block assembly per operation: the single-file operations (gains, channel
// switches, vocal cut, microphone) and the multi-file mix pass.
#include "engine/mix_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/mix_arithmetic.h"

namespace karivo {
namespace {

// Fills n samples uniformly in [-amplitude, amplitude] from a fixed seed, so two calls with the
// same seed give the same block; the default 20000 keeps every value inside 16 bits.
std::vector<std::int16_t> noise(std::size_t n, unsigned seed, int amplitude = 20000) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<std::int16_t> v(n);
    for (auto& s : v) s = static_cast<std::int16_t>(d(rng));
    return v;
}

TEST(MixBlock, SilentMicrophoneLeavesTheMusicByteForByte) {
    const auto coeffs = vocal_cut_coefficients(200.0, 6.0, 44100);
    for (bool vocal_cut : {false, true}) {
        // Seed 3 on both passes gives the cut-off and cut-on runs the same chunk to start from.
        auto chunk = noise(kEngineBlockSamples, 3);
        std::vector<std::int16_t> block(kEngineBlockSamples), music(kEngineBlockSamples);
        const std::vector<std::int16_t> mic(kEngineBlockSamples, 0);
        MixControls gains;
        gains.gain_left = gain_from_slider(26);
        gains.gain_right = gain_from_slider(14);
        VocalCutState state;
        assemble_single_block(chunk.data(), chunk.size(), 2, gains, vocal_cut ? &coeffs : nullptr,
                              &state, block.data(), music.data(), mic.data(), mic.size());
        // An all-zero microphone block must leave the block equal to the music copy, since
        // mix_two(x, 0) returns x (the mix table checks 12345 with 0 giving 12345).
        EXPECT_EQ(0, std::memcmp(block.data(), music.data(), kEngineBlockBytes));
        // and the music is the scaled chunk (after the cut when on)
        if (!vocal_cut) {
            EXPECT_EQ(music, chunk);
        }
    }
}

TEST(MixBlock, MicrophoneIsMixedAfterTheMusicCopy) {
    std::vector<std::int16_t> chunk(kEngineBlockSamples, 16000), block(kEngineBlockSamples),
        music(kEngineBlockSamples), mic(kEngineBlockSamples, -16000);
    assemble_single_block(chunk.data(), chunk.size(), 2, MixControls{}, nullptr, nullptr,
                          block.data(), music.data(), mic.data(), mic.size());
    // The music buffer keeps the unmixed 16000, which shows it is copied before the microphone is
    // mixed in.
    EXPECT_EQ(music[0], 16000);
    // Per the mix table, 16000 mixed with -16000 gives 7812, and that holds for every sample,
    // first to last.
    EXPECT_EQ(block[0], 7812);
    EXPECT_EQ(block[kEngineBlockSamples - 1], 7812);
    // No microphone block ready: the block is the music alone.
    std::vector<std::int16_t> chunk2(kEngineBlockSamples, 16000), block2(kEngineBlockSamples);
    // A null music buffer, a null microphone and a length of 0 stand for "no microphone block
    // ready".
    assemble_single_block(chunk2.data(), chunk2.size(), 2, MixControls{}, nullptr, nullptr,
                          block2.data(), nullptr, nullptr, 0);
    EXPECT_EQ(block2, chunk2);
}

TEST(MixBlock, DisabledChannelIsSilencedInPlay) {
    auto chunk = noise(8, 5);
    const auto original = chunk;
    MixControls c;
    c.right_on = false;
    std::vector<std::int16_t> block(8);
    assemble_single_block(chunk.data(), chunk.size(), 2, c, nullptr, nullptr, block.data(), nullptr,
                          nullptr, 0);
    // In interleaved stereo the odd indices are the right channel: those must be 0 and the even
    // (left) ones must keep their input.
    for (int i = 0; i < 8; i += 2) {
        EXPECT_EQ(block[i], original[i]);
        EXPECT_EQ(block[i + 1], 0);
    }
}

TEST(MixBlock, MultiMixPassTable) {
    // Two stereo frames per chunk keep the table readable.
    struct Track {
        std::vector<std::int16_t> chunk;
        MixControls controls;
    };
    auto on = [](bool l, bool r) {
        MixControls c;
        c.left_on = l, c.right_on = r;
        return c;
    };
    struct Case {
        const char* name;
        int channels;
        std::vector<Track> tracks;
        std::vector<std::int16_t> want;
        bool any;
    } cases[] = {
        {"one track copies",
         2,
         {{{100, 200, 300, 400}, on(true, true)}},
         {100, 200, 300, 400},
         true},
        {"first track left only",
         2,
         {{{100, 200, 300, 400}, on(true, false)}},
         {100, 0, 300, 0},
         true},
        {"neither channel", 2, {{{100, 200, 300, 400}, on(false, false)}}, {0, 0, 0, 0}, false},
        {"second track mixes per channel",
         2,
         {{{16000, 16000, 0, 0}, on(true, true)}, {{16000, 16000, 5, 5}, on(false, true)}},
         {16000, 24188, 0, 5},
         true},
        {"silent first then contributing",
         2,
         {{{1, 2, 3, 4}, on(false, false)}, {{16000, -16000, 7, 8}, on(true, true)}},
         {16000, -16000, 7, 8},
         true},
        {"mono needs left", 1, {{{500, 600}, on(false, true)}}, {0, 0}, false},
        {"mono mixes",
         1,
         {{{16000, -16000}, on(true, true)}, {{16000, -16000}, on(true, false)}},
         {24188, -24188},
         true},
        {"no tracks", 2, {}, {0, 0, 0, 0}, false},
    };
    // The block is pre-filled with 999 so that any sample the pass leaves unwritten shows up. The
    // "neither channel", "mono needs left" and "no tracks" cases expect all zeros and finish()
    // returning false.
    for (Case& c : cases) {
        std::vector<std::int16_t> block(c.want.size(), 999);
        MultiMixPass pass(block.data(), block.size(), c.channels);
        // In the per-channel case, left comes only from the first track (16000), right is
        // mix_two(16000, 16000) = 24188, and the second frame's right is mix_two(0, 5) = 5.
        for (Track& t : c.tracks) pass.add_track(t.chunk.data(), t.controls);
        EXPECT_EQ(pass.finish(), c.any) << c.name;
        EXPECT_EQ(block, c.want) << c.name;
    }
}

// Track gains act on each chunk before it is mixed. Slider 40 (+20 dB) takes 10000 past the limit
// to 32767, and slider 0 (-20 dB) gives 1000.
TEST(MixBlock, MultiMixTrackGainsApplyBeforeMixing) {
    std::vector<std::int16_t> block(2), a = {10000, 10000}, b = {0, 0};
    MixControls loud;
    loud.gain_left = gain_from_slider(40);
    loud.gain_right = gain_from_slider(0);
    MultiMixPass pass(block.data(), 2, 2);
    pass.add_track(a.data(), loud);
    pass.add_track(b.data(), MixControls{});
    pass.finish();
    // The second track is all zeros, so mixing it in leaves the scaled values of the first
    // unchanged.
    EXPECT_EQ(block, (std::vector<std::int16_t>{32767, 1000}));
}

}  // namespace
}  // namespace karivo
