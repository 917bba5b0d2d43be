// The plain recording's per-block path, run on the capture thread for every captured
// block: filters, effects, the display ring, the level meter and the output. Nothing
// here waits for the UI thread; failures are posted to it.
#include "engine/fonwell_binding.h"
#include "engine/recording_controller.h"
#include "libs/tessup/tessup.h"

namespace karivo {

namespace {

constexpr int kFilterBits = 16;

}  // namespace

void RecordingController::on_capture_block(std::uint8_t* block, std::size_t n) {
    recording_on_block(block, n);
}

void RecordingController::recording_on_block(std::uint8_t* block, std::size_t n) {
    if (!state_->running.load(std::memory_order_acquire) || n == 0) return;
    std::uint64_t captured = captured_bytes_.load(std::memory_order_relaxed);
    if (capture_limit_bytes_ > 0) {
        if (captured >= capture_limit_bytes_) return;
        if (n > capture_limit_bytes_ - captured)
            n = static_cast<std::size_t>(capture_limit_bytes_ - captured);
    }
    if (state_->noise_filter_on.load() && filter_) {
        filter_->low_filter_data(block, static_cast<int>(n), channels_, kFilterBits);
        filter_->high_filter_data(block, static_cast<int>(n), channels_, kFilterBits);
    }
    if (state_->effects_on.load() && fonwell_ && fonwell_->bound())
        fonwell_->zorvmix_change(block, static_cast<int>(n));
    capture_->ring_push(block, n);
    meter_.level_meter_feed(block, n, level_window_);
    if (!state_->paused.load() && !end_posted_.load(std::memory_order_relaxed)) {
        OutputStatus status = output_.write_pcm_block(block, n);
        if (status == OutputStatus::kWriteFailed)
            post_end(RecordingEnd::kWriteFailed);
        else if (status == OutputStatus::kLimitReached)
            post_end(RecordingEnd::kLimitReached);
    }
    captured += n;
    captured_bytes_.store(captured, std::memory_order_release);
    // The observer's messages for this block go before the end of the recording.
    if (observer_) observer_->on_captured(captured);
    if (capture_limit_bytes_ > 0 && captured >= capture_limit_bytes_)
        post_end(RecordingEnd::kStopped);
}

void RecordingController::on_capture_error() { post_end(RecordingEnd::kDeviceFailed); }

void RecordingController::post_end(RecordingEnd why) {
    bool expected = false;
    if (!end_posted_.compare_exchange_strong(expected, true)) return;
    end_reason_.store(static_cast<int>(why));
    post_message(&end_target_, kMsgRecordingEnd, static_cast<WParam>(why),
                 static_cast<LParam>(generation_.load()));
}

}  // namespace karivo
