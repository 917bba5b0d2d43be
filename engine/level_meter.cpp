/*
 * Splits a capture stream into windows of sample_rate / 30 frames, copying bytes into a
 * preallocated buffer and measuring a window once more bytes arrive than it holds. configure must
 * run before feeding; reset or an empty window makes feeding do nothing.
 */
#include "engine/level_meter.h"

#include <algorithm>
#include <cstring>

namespace karivo {

void LevelMeter::configure(int sample_rate, int channels) {
    level_fill_ = 0;
    channels_ = channels;
    // For 44100 Hz stereo this gives 1470 frames and 5880 bytes per window.
    level_frames_ = sample_rate / 30;
    level_window_bytes_ = level_frames_ * channels * 2;
    if (level_frames_ < 1 || channels < 1 || level_window_bytes_ < 1) {
        reset();
        return;
    }
    // The buffer only ever holds one window; this allocates at least 8192 + 100 bytes, e.g. 11860
    // for 44100 Hz stereo.
    std::size_t bytes =
        std::max<std::size_t>(2 * static_cast<std::size_t>(level_window_bytes_), 8192) + 100;
    level_buffer_.assign(bytes, 0);
}

void LevelMeter::reset() {
    level_buffer_.clear();
    level_buffer_.shrink_to_fit();
    level_fill_ = 0;
    level_frames_ = 0;
    level_window_bytes_ = 0;
}

void LevelMeter::level_meter_feed(const std::uint8_t* pcm, std::size_t n, MsgTarget* window) {
    if (level_buffer_.empty() || level_frames_ < 1 || level_window_bytes_ < 1) return;
    std::size_t left = n;
    // Strictly greater: bytes that fill a window exactly stay buffered, and the window is measured
    // only when the next byte arrives.
    while (static_cast<std::size_t>(level_fill_) + left >
           static_cast<std::size_t>(level_window_bytes_)) {
        std::size_t take = static_cast<std::size_t>(level_window_bytes_ - level_fill_);
        std::memcpy(level_buffer_.data() + level_fill_, pcm, take);
        pcm += take;
        left -= take;
        measure_and_send(window);
        level_fill_ = 0;
    }
    if (left > 0) {
        std::memcpy(level_buffer_.data() + level_fill_, pcm, left);
        level_fill_ += static_cast<int>(left);
    }
}

void LevelMeter::measure_and_send(MsgTarget* window) {
    const int frames = level_window_bytes_ / channels_ / 2;
    long sums[2] = {0, 0};
    const std::uint8_t* p = level_buffer_.data();
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels_; ++c, p += 2) {
            int sample = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            // Only the first two channels are summed; for mono the right level stays 0.
            if (c < 2) sums[c] += sample < 0 ? -sample : sample;
        }
    }
    if (window)
        post_message(window, kMsgLevel, kLevelMessageCode,
                     level_message_lparam(sums[0] / level_frames_, sums[1] / level_frames_));
}

}  // namespace karivo
