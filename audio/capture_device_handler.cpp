// The capture completion handler: runs on the device's thread for every returned
// buffer. Real-time path: copies the block, hands the buffer straight back, then
// processes the copy; no allocation, lock, logging or exception.
#include <cstring>

#include "audio/capture_device.h"
#include "libs/tessup/tessup.h"

namespace karivo {

void CaptureDevice::on_notice(WaveInNotice notice, WaveBuffer* buffer) {
    if (notice == WaveInNotice::kError) {
        failed_.store(true, std::memory_order_release);
        if (on_error_) on_error_();
        return;
    }
    if (notice != WaveInNotice::kData || !buffer) return;
    int n = int(buffer->bytes_recorded);
    // An empty block is the one a reset or close returns: it stays with us.
    if (n < 1) return;

    const int operation = state_.operation.load(std::memory_order_relaxed);
    const bool record = operation == OP_RECORD;
    const bool record_mix = operation == OP_RECORDMIX;
    const bool skip = (record && state_.running.load(std::memory_order_relaxed) == 0) ||
                      (record_mix && state_.paused.load(std::memory_order_relaxed) != 0) ||
                      (!record && !record_mix);
    if (skip) {
        wave_in_->add_buffer(buffer);
        return;
    }
    if (n > kWorkBytes) n = kWorkBytes;
    std::memcpy(work_.get(), buffer->data, std::size_t(n));
    wave_in_->add_buffer(buffer);
    route_block(work_.get(), n, record);
}

void CaptureDevice::route_block(std::uint8_t* block, int n, bool plain_recording) {
    if (plain_recording) {
        if (sink_) sink_->on_capture_block(block, n);
        return;
    }
    // Record-mix: the microphone goes through the noise filters into the ring.
    if (noise_filter_ && state_.noise_filter_on.load(std::memory_order_relaxed) == 1) {
        noise_filter_->low_filter_data(block, n, channels_, 16);
        noise_filter_->high_filter_data(block, n, channels_, 16);
    }
    ring_.push(block, n);
}

}  // namespace karivo
