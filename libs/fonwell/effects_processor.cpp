/*
 * Runs an effects chain over interleaved 16-bit PCM in place: each sample passes the three EQ
 * biquads, the echo line, the reverb (four parallel damped combs into two series all-passes) and
 * the level gain, in that order. request_format publishes a packed format word through an atomic,
 * and process picks it up at the start of its next block through apply_format, which rescales the
 * line lengths and clears all history. process then reads the shared settings into a snapshot and
 * calls design only when that snapshot differs, so coefficients and stage resets are recomputed
 * once per change, not per block.
 */
#include "libs/fonwell/effects_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace karivo::fonwell {

namespace {

// Delay lengths in samples at 44100 Hz; apply_format scales them to the current rate, e.g. 1116 at
// 48000 Hz gives 1116*48000/44100 = 1214 samples.
constexpr int kCombBase[4] = {1116, 1188, 1277, 1356};  // samples at 44100 Hz
constexpr int kAllpassBase[2] = {556, 441};
constexpr int kStereoSpread = 23;  // the right channel's lines are a little longer
// Longest comb at 96000 Hz plus a margin: (1356+23)*96000/44100 = 3001, plus 16 gives 3017. Every
// comb buffer is allocated at this size once, so a rate change never reallocates.
constexpr int kCombMax = (1356 + kStereoSpread) * 96000 / 44100 + 16;
constexpr int kAllpassMax = (556 + kStereoSpread) * 96000 / 44100 + 16;
// kCombDamp is the weight of the previous filtered value in each comb's one-pole low-pass, so 80%
// of each new sample passes into it.
constexpr float kCombFeedback = 0.84f;
constexpr float kCombDamp = 0.2f;
constexpr float kReverbInputGain = 0.06f;

// Builds the signed little-endian sample byte by byte, so the buffer needs no alignment.
std::int16_t load16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Clamps before converting, so an overloaded sum saturates instead of wrapping around.
void store16(unsigned char* p, double v) {
    const auto s = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));  // truncates
    const auto u = static_cast<std::uint16_t>(s);
    p[0] = static_cast<unsigned char>(u & 0xFF);
    p[1] = static_cast<unsigned char>(u >> 8);
}

// Zeroes values far below one sample step so decaying feedback loops do not run on denormal
// floats.
float flush_tiny(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }

}  // namespace

// Transposed direct form II; z1 and z2 are indexed by channel so interleaved channels never share
// filter state.
double EffectsProcessor::Biquad::run(double x, int ch) {
    const double y = b0 * x + z1[ch];
    z1[ch] = b1 * x - a1 * y + z2[ch];
    z2[ch] = b2 * x - a2 * y;
    if (std::fabs(z1[ch]) < 1e-20) z1[ch] = 0.0;
    if (std::fabs(z2[ch]) < 1e-20) z2[ch] = 0.0;
    return y;
}

// The first call, from any thread, sizes every buffer for kMaxRate and two channels; concurrent
// callers wait inside call_once until that is done.
bool EffectsProcessor::request_format(int sample_rate, int channels) {
    std::call_once(allocate_once_, [this] {
        for (int ch = 0; ch < kMaxChannels; ++ch) {
            echo_line_[ch].assign(kMaxRate + 1, 0.0f);
            for (auto& c : comb_[ch]) c.assign(kCombMax, 0.0f);
            for (auto& a : allpass_[ch]) a.assign(kAllpassMax, 0.0f);
        }
        // Release pairs with the acquire at the top of process, which does nothing until these
        // buffers are visible.
        allocated_.store(true, std::memory_order_release);
    });
    const bool valid = sample_rate >= kMinRate && sample_rate <= kMaxRate && channels >= 1 &&
                       channels <= kMaxChannels;
    // Bumping the generation makes each request a new word even for an unchanged format, so
    // process re-applies it and clears the history.
    const std::uint64_t generation = (requested_.load() >> 32) + 1;
    // Example: 48000 Hz stereo packs to 48000<<4 | 2 = 768002 in the low 32 bits; an invalid
    // request stores 0 there, which apply_format turns into zero channels, and blocks then pass
    // unchanged.
    const std::uint64_t format = valid ? (static_cast<std::uint64_t>(sample_rate) << 4) |
                                             static_cast<std::uint64_t>(channels)
                                       : 0;
    requested_.store((generation << 32) | format, std::memory_order_release);
    return valid;
}

void EffectsProcessor::apply_format(std::uint64_t packed) {
    applied_ = packed;
    channels_ = static_cast<int>(packed & 0xF);
    rate_ = static_cast<int>((packed & 0xFFFFFFFFu) >> 4);
    if (channels_ == 0) rate_ = 0;
    // Forces design on the next block and makes it count as a first design, so coefficients and
    // echo delay follow the new rate.
    designed_ = false;
    eq_on_ = false;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        const int spread = ch * kStereoSpread;
        for (int i = 0; i < kCombs; ++i)
            comb_len_[ch][i] =
                std::clamp((kCombBase[i] + spread) * std::max(rate_, 1) / 44100, 1, kCombMax);
        for (int i = 0; i < kAllpasses; ++i)
            allpass_len_[ch][i] =
                std::clamp((kAllpassBase[i] + spread) * std::max(rate_, 1) / 44100, 1, kAllpassMax);
    }
    clear_history();
}

void EffectsProcessor::clear_history() {
    for (auto& q : eq_) {
        std::fill(std::begin(q.z1), std::end(q.z1), 0.0);
        std::fill(std::begin(q.z2), std::end(q.z2), 0.0);
    }
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        std::fill(echo_line_[ch].begin(), echo_line_[ch].end(), 0.0f);
        for (int i = 0; i < kCombs; ++i) {
            std::fill(comb_[ch][i].begin(), comb_[ch][i].end(), 0.0f);
            comb_store_[ch][i] = 0.0f;
            comb_pos_[ch][i] = 0;
        }
        for (int i = 0; i < kAllpasses; ++i) {
            std::fill(allpass_[ch][i].begin(), allpass_[ch][i].end(), 0.0f);
            allpass_pos_[ch][i] = 0;
        }
    }
    echo_pos_ = 0;
}

void EffectsProcessor::design(const Snapshot& s) {
    // first and the previous snapshot together tell which stages have just switched from off to
    // on.
    const bool first = !designed_;
    const Snapshot old = snapshot_;
    const double fs = rate_;
    // Equaliser: low shelf 250 Hz, peak 1 kHz, high shelf 4 kHz (audio-cookbook forms).
    const double freqs[3] = {250.0, 1000.0, std::min(4000.0, 0.45 * fs)};
    const int gains[3] = {s.low_db, s.mid_db, s.high_db};
    for (int band = 0; band < 3; ++band) {
        // Amplitude factor from dB as 10^(dB/40): +12 dB gives about 1.995, and 0 dB gives 1, for
        // which every band passes the signal unchanged.
        const double a = std::pow(10.0, gains[band] / 40.0);
        const double w0 = 2.0 * std::numbers::pi * freqs[band] / fs;
        const double cs = std::cos(w0), sn = std::sin(w0);
        double b0, b1, b2, a0, a1, a2;
        if (band == 1) {
            // Peaking filter with Q 0.9 around 1 kHz.
            const double alpha = sn / (2.0 * 0.9);
            b0 = 1 + alpha * a, b1 = -2 * cs, b2 = 1 - alpha * a;
            a0 = 1 + alpha / a, a1 = -2 * cs, a2 = 1 - alpha / a;
        } else {
            const double alpha = sn / 2.0 * std::sqrt(2.0);  // shelf slope 1
            const double k = 2.0 * std::sqrt(a) * alpha;
            if (band == 0) {
                b0 = a * ((a + 1) - (a - 1) * cs + k);
                b1 = 2 * a * ((a - 1) - (a + 1) * cs);
                b2 = a * ((a + 1) - (a - 1) * cs - k);
                a0 = (a + 1) + (a - 1) * cs + k;
                a1 = -2 * ((a - 1) + (a + 1) * cs);
                a2 = (a + 1) + (a - 1) * cs - k;
            } else {
                b0 = a * ((a + 1) + (a - 1) * cs + k);
                b1 = -2 * a * ((a - 1) + (a + 1) * cs);
                b2 = a * ((a + 1) + (a - 1) * cs - k);
                a0 = (a + 1) - (a - 1) * cs + k;
                a1 = 2 * ((a - 1) - (a + 1) * cs);
                a2 = (a + 1) - (a - 1) * cs - k;
            }
        }
        Biquad& q = eq_[band];
        // Dividing by a0 here lets Biquad::run leave the a0 term out.
        q.b0 = b0 / a0, q.b1 = b1 / a0, q.b2 = b2 / a0, q.a1 = a1 / a0, q.a2 = a2 / a0;
    }
    const bool eq_on = s.low_db != 0 || s.mid_db != 0 || s.high_db != 0;
    // EQ state is kept across gain changes while the EQ runs and cleared only when it switches on,
    // since the stage was skipped while off.
    if (eq_on && !eq_on_)
        for (auto& q : eq_) {
            std::fill(std::begin(q.z1), std::end(q.z1), 0.0);
            std::fill(std::begin(q.z2), std::end(q.z2), 0.0);
        }
    eq_on_ = eq_on;

    // Delay in samples, e.g. 300 ms at 48000 Hz gives 14400; the upper bound kMaxRate fits the
    // echo line sized kMaxRate+1.
    echo_delay_ = std::clamp(s.echo_delay_ms * rate_ / 1000, 1, kMaxRate);
    // A shorter delay can leave the position past the new end, so it restarts at 0.
    if (echo_pos_ >= echo_delay_) echo_pos_ = 0;
    // A stage that was off holds stale history: start it from silence.
    if (s.echo_wet > 0 && (first || old.echo_wet == 0))
        for (auto& line : echo_line_) std::fill(line.begin(), line.end(), 0.0f);
    if (s.reverb > 0 && (first || old.reverb == 0))
        for (int ch = 0; ch < kMaxChannels; ++ch) {
            for (int i = 0; i < kCombs; ++i) {
                std::fill(comb_[ch][i].begin(), comb_[ch][i].end(), 0.0f);
                comb_store_[ch][i] = 0.0f;
            }
            for (auto& a : allpass_[ch]) std::fill(a.begin(), a.end(), 0.0f);
        }
    // Stored last so that old, above, still held the previous settings for the off-to-on checks.
    snapshot_ = s;
    designed_ = true;
}

// One reverb sample for channel ch: the four combs run in parallel on the scaled input and their
// outputs are summed, then passed through two all-passes in series.
float EffectsProcessor::reverb_sample(float x, int ch) {
    const float in = x * kReverbInputGain;
    float out = 0.0f;
    for (int i = 0; i < kCombs; ++i) {
        float* line = comb_[ch][i].data();
        int& pos = comb_pos_[ch][i];
        const float y = line[pos];
        float& store = comb_store_[ch][i];
        // One-pole low-pass of the comb output inside the feedback loop, so higher frequencies
        // decay faster than lower ones.
        store = flush_tiny(y * (1.0f - kCombDamp) + store * kCombDamp);
        line[pos] = in + store * kCombFeedback;
        if (++pos >= comb_len_[ch][i]) pos = 0;
        out += y;
    }
    for (int i = 0; i < kAllpasses; ++i) {
        float* line = allpass_[ch][i].data();
        int& pos = allpass_pos_[ch][i];
        const float buffered = line[pos];
        // All-pass with gain 0.5: the line stores the input plus half the delayed value, and the
        // output is the delayed value minus the input.
        line[pos] = flush_tiny(out + buffered * 0.5f);
        out = buffered - out;
        if (++pos >= allpass_len_[ch][i]) pos = 0;
    }
    return out;
}

// Returns false until a valid format is in force; with one in force, a null or empty block returns
// true and changes nothing.
bool EffectsProcessor::process(unsigned char* pcm, int bytes) {
    if (!allocated_.load(std::memory_order_acquire)) return false;
    const std::uint64_t requested = requested_.load(std::memory_order_acquire);
    // Comparing the whole word, generation included, applies each new request exactly once, at a
    // block boundary.
    if (requested != applied_) apply_format(requested);
    if (channels_ == 0 || !pcm || bytes <= 0) return channels_ != 0;

    // Each setting is read once here and used unchanged for the whole block.
    const Snapshot s{settings_.echo_delay_ms.load(std::memory_order_relaxed),
                     settings_.echo_feedback_percent.load(std::memory_order_relaxed),
                     settings_.echo_wet_percent.load(std::memory_order_relaxed),
                     settings_.reverb_percent.load(std::memory_order_relaxed),
                     settings_.eq_low_db.load(std::memory_order_relaxed),
                     settings_.eq_mid_db.load(std::memory_order_relaxed),
                     settings_.eq_high_db.load(std::memory_order_relaxed),
                     settings_.level_percent.load(std::memory_order_relaxed)};
    if (!designed_ || !(s == snapshot_)) design(s);

    const bool echo_on = s.echo_wet > 0;
    const bool reverb_on = s.reverb > 0;
    const bool level_on = s.level != 100;
    if (!eq_on_ && !echo_on && !reverb_on && !level_on) return true;  // leave it untouched

    const float echo_wet = s.echo_wet / 100.0f;
    const float echo_feedback = s.echo_feedback / 100.0f;
    const float reverb_wet = s.reverb / 100.0f;
    const double gain = s.level / 100.0;
    // Only whole frames are processed: 4099 bytes in stereo give 1024 frames, and the last 3 bytes
    // stay as they were.
    const int frames = bytes / (2 * channels_);
    unsigned char* p = pcm;
    for (int i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels_; ++ch, p += 2) {
            double y = load16(p);
            if (eq_on_) y = eq_[2].run(eq_[1].run(eq_[0].run(y, ch), ch), ch);
            if (echo_on) {
                float& slot = echo_line_[ch][echo_pos_];
                const float delayed = slot;
                // The line stores the input plus feedback times the delayed value, so each repeat
                // is scaled by the feedback again (at most 0.9).
                slot = flush_tiny(static_cast<float>(y) + echo_feedback * delayed);
                y += echo_wet * delayed;
            }
            // Reverb takes the signal after EQ and echo, so echoes are reverberated too; level is
            // applied last to the sum.
            if (reverb_on) y += reverb_wet * reverb_sample(static_cast<float>(y), ch);
            if (level_on) y *= gain;
            store16(p, y);
        }
        // One write position serves all channels, so it advances once per frame, after the last
        // channel.
        if (echo_on && ++echo_pos_ >= echo_delay_) echo_pos_ = 0;
    }
    return true;
}

}  // namespace karivo::fonwell
