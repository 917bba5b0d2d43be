// The effect settings shared by the effects window (GUI thread), the setter
// exports (any thread) and the processing (engine or capture thread). Each value
// is one atomic; the processing reads them once per block.
#pragma once

#include <algorithm>
#include <atomic>

namespace karivo::fonwell {

struct EffectSettings {
    // Ranges; values outside are clamped by the setters.
    static constexpr int kEchoDelayMinMs = 20, kEchoDelayMaxMs = 1000;
    static constexpr int kEchoFeedbackMax = 90, kEchoWetMax = 100;
    static constexpr int kReverbMax = 100;
    static constexpr int kEqMinDb = -12, kEqMaxDb = 12;
    static constexpr int kLevelMax = 200;

    std::atomic<int> echo_delay_ms{300};
    std::atomic<int> echo_feedback_percent{40};
    std::atomic<int> echo_wet_percent{0};  // 0: echo off
    std::atomic<int> reverb_percent{0};    // 0: reverb off
    std::atomic<int> eq_low_db{0};
    std::atomic<int> eq_mid_db{0};
    std::atomic<int> eq_high_db{0};
    std::atomic<int> level_percent{100};

    void set_echo(int delay_ms, int feedback_percent, int wet_percent) {
        echo_delay_ms = std::clamp(delay_ms, kEchoDelayMinMs, kEchoDelayMaxMs);
        echo_feedback_percent = std::clamp(feedback_percent, 0, kEchoFeedbackMax);
        echo_wet_percent = std::clamp(wet_percent, 0, kEchoWetMax);
    }
    void set_eq(int low_db, int mid_db, int high_db) {
        eq_low_db = std::clamp(low_db, kEqMinDb, kEqMaxDb);
        eq_mid_db = std::clamp(mid_db, kEqMinDb, kEqMaxDb);
        eq_high_db = std::clamp(high_db, kEqMinDb, kEqMaxDb);
    }
    void set_reverb(int percent) { reverb_percent = std::clamp(percent, 0, kReverbMax); }
    void set_level(int percent) { level_percent = std::clamp(percent, 0, kLevelMax); }
    void reset() {
        set_echo(300, 40, 0);
        set_reverb(0);
        set_eq(0, 0, 0);
        set_level(100);
    }
};

// The one instance the exports and the window share.
EffectSettings& effect_settings();

}  // namespace karivo::fonwell
