// The sample arithmetic of the mix engine: clamping, gains, the two-signal mix
// rule and the vocal cut, checked against worked numbers.
#include "engine/mix_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/mix_vocal_cut.h"

namespace karivo {
namespace {

TEST(MixArithmetic, ClampStoreTruncatesAndLimits) {
    struct Case {
        double v;
        int want;
    } cases[] = {{32767.0, 32767}, {40000.0, 32767},   {32766.9, 32766}, {-32768.0, -32768},
                 {-1e9, -32768},   {-32767.9, -32767}, {1.999, 1},       {-1.999, -1},
                 {0.5, 0},         {-0.5, 0},          {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(clamp_store(c.v), c.want) << "v=" << c.v;
}

TEST(MixArithmetic, SliderGainsScaleSamples) {
    struct Case {
        int position;
        std::int16_t in;
        std::int16_t want;
    } cases[] = {
        {40, 10000, 32767},    // +20 dB clamps
        {0, 10000, 1000},      // -20 dB
        {20, 12345, 12345},    // unity: untouched
        {0, -10000, -1000},    // truncation toward zero keeps symmetry
        {40, -10000, -32768},  // negative clamp
        {30, 1000, 3162},      // 10^0.5 = 3.1622...
    };
    for (const Case& c : cases) {
        std::int16_t s[2] = {c.in, c.in};
        const double g = gain_from_slider(c.position);
        scale_samples(s, 2, 2, g, g);
        EXPECT_EQ(s[0], c.want) << "position " << c.position;
        EXPECT_EQ(s[1], c.want) << "position " << c.position;
    }
    EXPECT_DOUBLE_EQ(gain_from_slider(20), 1.0);
    EXPECT_NEAR(gain_from_slider(30), 3.16227766, 1e-8);
}

TEST(MixArithmetic, StereoGainsApplyPerChannelAndMonoTakesLeft) {
    std::vector<std::int16_t> stereo = {1000, 1000, -2000, -2000};
    scale_samples(stereo.data(), stereo.size(), 2, 2.0, 0.5);
    EXPECT_EQ(stereo, (std::vector<std::int16_t>{2000, 500, -4000, -1000}));
    std::vector<std::int16_t> mono = {1000, 1000, -2000};
    scale_samples(mono.data(), mono.size(), 1, 2.0, 0.5);
    EXPECT_EQ(mono, (std::vector<std::int16_t>{2000, 2000, -4000}));
}

TEST(MixArithmetic, UnityGainsLeaveBytesUnchanged) {
    std::mt19937 rng(7);
    std::vector<std::int16_t> s(2048);
    for (auto& v : s) v = static_cast<std::int16_t>(rng());
    const auto before = s;
    scale_samples(s.data(), s.size(), 2, 1.0, 1.0);
    EXPECT_EQ(s, before);
}

TEST(MixArithmetic, TwoSignalMixTable) {
    struct Case {
        int a, b, want;
    } cases[] = {
        {16000, 16000, 24188}, {-16000, -16000, -24188}, {16000, -16000, 7812},
        {32767, 32767, 32767}, {-32768, -32768, -32767}, {12345, 0, 12345},
        {0, -23456, -23456},   {-32768, 0, -32768},      {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mix_two(static_cast<std::int16_t>(c.a), static_cast<std::int16_t>(c.b)), c.want)
            << c.a << " + " << c.b;
        EXPECT_EQ(mix_two(static_cast<std::int16_t>(c.b), static_cast<std::int16_t>(c.a)), c.want)
            << c.b << " + " << c.a;
    }
}

TEST(MixArithmetic, MixIsSymmetricAndNeverLeavesSixteenBits) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100000; ++i) {
        const auto a = static_cast<std::int16_t>(rng()), b = static_cast<std::int16_t>(rng());
        const std::int16_t ab = mix_two(a, b);
        ASSERT_EQ(ab, mix_two(b, a)) << a << " " << b;
        // Mixing never moves a sample past the louder of the two in its own direction.
        if (a >= 0 && b >= 0) {
            ASSERT_GE(ab, std::max(a, b));
        }
        if (a < 0 && b < 0) {
            ASSERT_LE(ab, std::min(a, b));
        }
    }
}

TEST(VocalCut, CoefficientsFollowDepth) {
    // Depth 20 dB gives gain 0.1, depth 1 about 0.891; the low-pass has unity gain at DC
    // and the depth narrows its damping (k = sqrt(2) at 0 dB, Butterworth).
    const auto c20 = vocal_cut_coefficients(200.0, 20.0, 44100);
    EXPECT_NEAR(c20.gain, 0.1f, 1e-6);
    EXPECT_NEAR(vocal_cut_coefficients(200.0, 1.0, 44100).gain, 0.891251f, 1e-5);
    for (double depth : {0.0, 6.0, 20.0}) {
        const auto c = vocal_cut_coefficients(200.0, depth, 44100);
        EXPECT_FLOAT_EQ(c.b1, 2 * c.b0);
        EXPECT_FLOAT_EQ(c.b2, c.b0);
        EXPECT_NEAR((c.b0 + c.b1 + c.b2) / (1 + c.a1 + c.a2), 1.0, 1e-3) << "depth " << depth;
    }
    // Butterworth at fs/4: q = 1, k = sqrt(2): b0 = 1/(2+sqrt2), a1 = 0, a2 = b0 (2 - sqrt2).
    const auto b = vocal_cut_coefficients(11025.0, 0.0, 44100);
    EXPECT_NEAR(b.b0, 1.0 / (2.0 + std::sqrt(2.0)), 1e-6);
    EXPECT_NEAR(b.a1, 0.0, 1e-6);
    EXPECT_NEAR(b.a2, (2.0 - std::sqrt(2.0)) / (2.0 + std::sqrt(2.0)), 1e-6);
}

double rms(const std::vector<std::int16_t>& s, int channels, int channel, std::size_t from) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from * channels + channel; i < s.size(); i += channels, ++n)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(n));
}

TEST(VocalCut, EqualChannelsKeepOnlyTheScaledBass) {
    const int rate = 44100;
    const auto c = vocal_cut_coefficients(200.0, 6.0, rate);
    // A centred voice (1 kHz) over a centred bass (60 Hz).
    std::vector<std::int16_t> s(2 * rate);
    for (int f = 0; f < rate; ++f) {
        const double t = double(f) / rate;
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t) +
                                                 8000 * std::sin(2 * M_PI * 60 * t));
        s[2 * f] = s[2 * f + 1] = v;
    }
    // Reference: the same filter by hand on one channel, times g.
    std::vector<float> expect(rate);
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int f = 0; f < rate; ++f) {
        const float x = s[2 * f];
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        expect[f] = c.gain * y;
    }
    VocalCutState state;
    // In several uneven pieces: the filter state carries over between blocks.
    std::size_t done = 0;
    for (std::size_t piece : {1024u, 333u, 20000u, 100000u}) {
        const std::size_t frames = std::min<std::size_t>(piece, rate - done);
        vocal_cut_apply(s.data() + 2 * done, frames, 2, c, &state);
        done += frames;
    }
    ASSERT_EQ(done, std::size_t(rate));
    for (int f = 0; f < rate; ++f) {
        ASSERT_EQ(s[2 * f], s[2 * f + 1]) << "frame " << f;
        ASSERT_NEAR(s[2 * f], expect[f], 1.0) << "frame " << f;
    }
    // The voice is gone, the bass remains (scaled by g = 0.5).
    std::vector<std::int16_t> voice_check(s.begin() + 2 * 4410, s.end());
    const double level = rms(voice_check, 2, 0, 0);
    EXPECT_GT(level, 0.5 * 8000 / std::sqrt(2.0) * 0.8);
    EXPECT_LT(level, 0.5 * 8000 / std::sqrt(2.0) * 1.3);
}

TEST(VocalCut, KeepsWhatTheChannelsDoNotShareAndLeavesMonoAlone) {
    const auto c = vocal_cut_coefficients(200.0, 6.0, 44100);
    // Only the left channel holds a 2 kHz tone: the difference survives on both sides.
    std::vector<std::int16_t> s(2 * 4410);
    for (int f = 0; f < 4410; ++f)
        s[2 * f] = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 2000 * f / 44100.0));
    VocalCutState state;
    vocal_cut_apply(s.data(), 4410, 2, c, &state);
    EXPECT_GT(rms(s, 2, 0, 441), 6000);
    EXPECT_GT(rms(s, 2, 1, 441), 6000);

    std::vector<std::int16_t> mono(4410, 5000);
    const auto before = mono;
    VocalCutState mono_state;
    vocal_cut_apply(mono.data(), mono.size(), 1, c, &mono_state);
    EXPECT_EQ(mono, before);
    EXPECT_NE(mono_state.channel[0].y1, 0.0f);  // the filter ran
}

}  // namespace
}  // namespace karivo
