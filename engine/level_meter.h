// Level meter of a recording: gathers captured PCM into windows of 1/30 s and reports
// the mean absolute amplitude of each channel over every full window as message
// 0x3002 (wParam 12, lParam = left << 16 | right) to the window that shows the bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/msg.h"

namespace karivo {

constexpr WParam kLevelMessageCode = 12;

// Packs two mean levels (0..32768) the way the level message carries them.
constexpr LParam level_message_lparam(long left_mean, long right_mean) {
    return (static_cast<LParam>(left_mean) << 16) + static_cast<LParam>(right_mean);
}

class LevelMeter {
public:
    // Sizes the window for the output format: sample_rate / 30 frames of `channels`
    // 16-bit samples, and allocates the buffer (the only allocation). A format whose
    // window is empty (rate below 30, channels below 1) turns the meter off.
    // UI thread, before capture starts.
    void configure(int sample_rate, int channels);
    // Forgets the buffer; level_meter_feed then does nothing.
    void reset();

    // Appends n bytes of interleaved 16-bit PCM; every time more than one window's
    // bytes are gathered, the full window is measured and its levels are posted to
    // `window` (queued, so the capture thread never waits for the UI thread; nullptr
    // measures without sending). Capture thread; does not allocate.
    void level_meter_feed(const std::uint8_t* pcm, std::size_t n, MsgTarget* window);

    int level_frames() const { return level_frames_; }
    int level_window_bytes() const { return level_window_bytes_; }
    int level_fill() const { return level_fill_; }

private:
    void measure_and_send(MsgTarget* window);

    std::vector<std::uint8_t> level_buffer_;
    int level_fill_ = 0;
    int level_frames_ = 0;
    int level_window_bytes_ = 0;
    int channels_ = 0;
};

}  // namespace karivo
