// The effects chain on interleaved 16-bit PCM, in place: three-band equaliser,
// echo, reverb, output level. Stages at their neutral setting are skipped, so
// neutral settings leave a block bit for bit unchanged.
//
// Threads: request_format() may be called from any thread while process() runs on
// another; the new format takes effect at the next block. process() never
// allocates, locks or logs: every buffer is sized once for the largest format.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "libs/fonwell/effect_settings.h"

namespace karivo::fonwell {

class EffectsProcessor {
public:
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 96000;
    static constexpr int kMaxChannels = 2;

    explicit EffectsProcessor(const EffectSettings& settings) : settings_(settings) {}

    // Asks for a format and a cleared history. Returns false (blocks then pass
    // unchanged) for a rate outside kMinRate..kMaxRate or channels outside 1..2.
    // Allocates on the first call only.
    bool request_format(int sample_rate, int channels);
    // Processes whole frames of `bytes` in place. Returns false before any valid
    // format was requested.
    bool process(unsigned char* pcm, int bytes);

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1[kMaxChannels] = {}, z2[kMaxChannels] = {};
        double run(double x, int ch);
    };
    struct Snapshot {  // the settings one block runs with
        int echo_delay_ms, echo_feedback, echo_wet, reverb, low_db, mid_db, high_db, level;
        bool operator==(const Snapshot&) const = default;
    };

    void apply_format(std::uint64_t packed);
    void design(const Snapshot& s);
    void clear_history();
    float reverb_sample(float x, int ch);

    const EffectSettings& settings_;
    // Requested format: generation << 32 | rate << 4 | channels (0 = none valid).
    std::atomic<std::uint64_t> requested_{0};
    std::once_flag allocate_once_;
    std::atomic<bool> allocated_{false};
    std::uint64_t applied_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    Snapshot snapshot_{};
    bool designed_ = false;

    Biquad eq_[3];
    bool eq_on_ = false;
    // Echo: one delay line per channel.
    std::vector<float> echo_line_[kMaxChannels];
    int echo_pos_ = 0;
    int echo_delay_ = 0;
    // Reverb: four damped combs and two all-passes per channel.
    static constexpr int kCombs = 4, kAllpasses = 2;
    std::vector<float> comb_[kMaxChannels][kCombs];
    float comb_store_[kMaxChannels][kCombs] = {};
    int comb_len_[kMaxChannels][kCombs] = {};
    int comb_pos_[kMaxChannels][kCombs] = {};
    std::vector<float> allpass_[kMaxChannels][kAllpasses];
    int allpass_len_[kMaxChannels][kAllpasses] = {};
    int allpass_pos_[kMaxChannels][kAllpasses] = {};
};

}  // namespace karivo::fonwell
