// Low-pass and high-pass filters of Ctessup: attenuation beyond the cutoff, pass
// band, state across blocks and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "libs/tessup/tessup.h"
#include "tests/support/test_env.h"

namespace {

using karivo::test::make_tone;

double rms(const std::vector<std::int16_t>& s, int channels, int channel, std::size_t skip) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = skip * channels + channel; i < s.size(); i += channels, ++n)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

unsigned char* bytes_of(std::vector<std::int16_t>& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

int byte_count(const std::vector<std::int16_t>& s) { return int(s.size() * 2); }

struct FilterCase {
    const char* name;
    bool low_pass;
    int cutoff_hz;
    float factor;
    int rate_hz;
    int channels;
    double tone_hz;
    double min_db;  // gain bounds of the tone through the filter
    double max_db;
};

class FilterResponse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterResponse, ToneGainWithinBounds) {
    const FilterCase& c = GetParam();
    Ctessup t;
    const int set = c.low_pass ? t.set_low_filter(c.cutoff_hz, c.factor, c.rate_hz, c.channels)
                               : t.set_high_filter(c.cutoff_hz, c.factor, c.rate_hz, c.channels);
    ASSERT_EQ(set, 0);
    auto in = make_tone(c.tone_hz, 0.5, c.rate_hz, c.channels, 10000.0);
    auto out = in;
    const int done = c.low_pass
                         ? t.low_filter_data(bytes_of(out), byte_count(out), c.channels, 16)
                         : t.high_filter_data(bytes_of(out), byte_count(out), c.channels, 16);
    EXPECT_EQ(done, byte_count(out));
    const std::size_t settle = c.rate_hz / 10;  // skip the filter's start transient
    for (int ch = 0; ch < c.channels; ++ch) {
        const double db =
            20.0 * std::log10(rms(out, c.channels, ch, settle) / rms(in, c.channels, ch, settle));
        EXPECT_GE(db, c.min_db) << c.name << " channel " << ch;
        EXPECT_LE(db, c.max_db) << c.name << " channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, FilterResponse,
    ::testing::Values(
        // Recording set-up: factor 0.5, band 300 Hz .. 3000 Hz.
        FilterCase{"low_pass_passes_500", true, 3000, 0.5f, 44100, 2, 500.0, -1.0, 0.2},
        FilterCase{"low_pass_cuts_12k", true, 3000, 0.5f, 44100, 2, 12000.0, -60.0, -20.0},
        FilterCase{"high_pass_passes_2k", false, 300, 0.5f, 44100, 2, 2000.0, -1.0, 0.2},
        FilterCase{"high_pass_cuts_50", false, 300, 0.5f, 44100, 2, 50.0, -60.0, -25.0},
        // Record-mix set-up: factor 0.8, mono, low rate.
        FilterCase{"low_pass_mono_8k", true, 2000, 0.8f, 8000, 1, 3500.0, -60.0, -8.0},
        FilterCase{"high_pass_mono_8k", false, 400, 0.8f, 8000, 1, 60.0, -60.0, -25.0},
        FilterCase{"high_pass_mono_8k_pass", false, 400, 0.8f, 8000, 1, 1500.0, -1.0, 0.5},
        // A cutoff above Nyquist is clamped: the filter still works and passes low tones.
        FilterCase{"low_pass_cutoff_clamped", true, 30000, 0.5f, 16000, 1, 1000.0, -1.0, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TessupFilter, BlocksGiveTheSameOutputAsOneBlock) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-30000, 30000);
    std::vector<std::int16_t> signal(2 * 20000);
    for (auto& v : signal) v = std::int16_t(dist(rng));

    Ctessup whole, split;
    for (Ctessup* t : {&whole, &split}) {
        ASSERT_EQ(t->set_low_filter(3000, 0.5f, 44100, 2), 0);
        ASSERT_EQ(t->set_high_filter(200, 0.5f, 44100, 2), 0);
    }
    auto a = signal;
    whole.low_filter_data(bytes_of(a), byte_count(a), 2, 16);
    whole.high_filter_data(bytes_of(a), byte_count(a), 2, 16);

    auto b = signal;
    std::size_t pos = 0;
    const int sizes_frames[] = {1, 7, 441, 1000, 3, 4410};
    for (int i = 0; pos < b.size(); ++i) {
        const std::size_t frames = std::min<std::size_t>(sizes_frames[i % 6], (b.size() - pos) / 2);
        unsigned char* p = bytes_of(b) + pos * 2;
        split.low_filter_data(p, int(frames * 4), 2, 16);
        split.high_filter_data(p, int(frames * 4), 2, 16);
        pos += frames * 2;
    }
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 2));
    EXPECT_NE(0, std::memcmp(a.data(), signal.data(), a.size() * 2));  // it did filter
}

TEST(TessupFilter, UnalignedBlockAndTrailingPartialFrame) {
    // A block at an odd address filters like an aligned one; a partial last frame is
    // left as it was.
    auto tone = make_tone(10000.0, 0.1, 44100, 1, 8000.0);
    Ctessup aligned, odd;
    aligned.set_low_filter(1000, 0.5f, 44100, 1);
    odd.set_low_filter(1000, 0.5f, 44100, 1);
    auto a = tone;
    aligned.low_filter_data(bytes_of(a), byte_count(a), 1, 16);

    std::vector<unsigned char> raw(tone.size() * 2 + 2);
    std::memcpy(raw.data() + 1, tone.data(), tone.size() * 2);
    raw.back() = 0x5A;  // one byte past the samples: a partial frame
    EXPECT_EQ(odd.low_filter_data(raw.data() + 1, int(tone.size() * 2 + 1), 1, 16),
              int(tone.size() * 2 + 1));
    EXPECT_EQ(0, std::memcmp(raw.data() + 1, a.data(), a.size() * 2));
    EXPECT_EQ(raw.back(), 0x5A);
}

TEST(TessupFilter, FullScaleInputClampsInsteadOfWrapping) {
    // A square wave at full scale overshoots through a resonant low-pass; the output
    // must clamp at the rails, never wrap to the other sign.
    std::vector<std::int16_t> sq(4410);
    for (std::size_t i = 0; i < sq.size(); ++i) sq[i] = (i / 50) % 2 ? -32768 : 32767;
    Ctessup t;
    ASSERT_EQ(t.set_low_filter(5000, 10.0f, 44100, 1), 0);
    auto out = sq;
    t.low_filter_data(bytes_of(out), byte_count(out), 1, 16);
    int max_run_sign_flips = 0;
    for (std::size_t i = 60; i < out.size(); ++i) {
        // Just after a rising edge the output sits high; wrapping would show as a
        // sample near -32768 right after one near +32767.
        if (out[i - 1] > 30000 && out[i] < -30000) ++max_run_sign_flips;
    }
    EXPECT_EQ(max_run_sign_flips, 0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

TEST(TessupFilter, ArgumentChecks) {
    Ctessup t;
    std::vector<std::int16_t> block = {100, -200, 300, -400};
    const auto original = block;
    // Nothing set: data untouched, bytes reported.
    EXPECT_EQ(t.low_filter_data(bytes_of(block), 8, 2, 16), 8);
    EXPECT_EQ(t.high_filter_data(bytes_of(block), 8, 2, 16), 8);
    EXPECT_EQ(block, original);

    EXPECT_EQ(t.set_low_filter(2000, 0.5f, 0, 2), -1);      // no rate
    EXPECT_EQ(t.set_low_filter(0, 0.5f, 44100, 2), -1);     // no cutoff
    EXPECT_EQ(t.set_high_filter(200, 0.5f, 44100, 0), -1);  // no channels
    EXPECT_EQ(t.set_high_filter(200, 0.5f, 44100, 9), -1);
    EXPECT_EQ(t.low_filter_data(bytes_of(block), 8, 2, 16), 8);  // failed set: still off
    EXPECT_EQ(block, original);

    ASSERT_EQ(t.set_low_filter(2000, 0.5f, 44100, 2), 0);
    EXPECT_EQ(t.low_filter_data(bytes_of(block), 8, 2, 8), -1);   // only 16 bits
    EXPECT_EQ(t.low_filter_data(bytes_of(block), 8, 1, 16), -1);  // set for 2 channels
    EXPECT_EQ(t.low_filter_data(nullptr, 8, 2, 16), -1);
    EXPECT_EQ(block, original);
    EXPECT_EQ(t.low_filter_data(bytes_of(block), 0, 2, 16), 0);
}

}  // namespace
