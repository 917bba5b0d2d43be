/*
 * Emulates a capture device. open loads an optional WAV, builds the signal and the clock, and
 * starts a driver thread; the caller then queues buffers and calls start. All flags and the queue
 * are shared under one mutex and condition variable. Only the driver thread removes buffers: it
 * fills the front one, waits until that audio is due, and calls the handler with the lock
 * released. It also serves reset and close by returning queued buffers and bumping
 * reset_generation_.
 */
#include "platform/audio/virtual/virtual_wave_in.h"

#include <string>
#include <vector>

namespace karivo {

bool virtual_format_supported(const PcmFormat& format) {
    return format.bits == 16 && format.channels >= 1 && format.channels <= 8 &&
           format.rate_hz >= 1000 && format.rate_hz <= 384000;
}

VirtualWaveIn::~VirtualWaveIn() { close(); }

AudioResult VirtualWaveIn::open(const PcmFormat& format, WaveInHandler handler) {
    if (open_) return AudioResult::kDeviceError;
    if (!virtual_format_supported(format)) return AudioResult::kBadFormat;
    if (!handler) return AudioResult::kInvalid;
    VirtualConfig config = virtual_config_from_env();
    if (config.input_open_fails) return AudioResult::kNoDevice;
    std::vector<std::int16_t> samples;
    if (!config.input_wav.empty()) {
        std::string error;
        if (!load_wav_as(config.input_wav, format, &samples, &error)) return AudioResult::kNoDevice;
    }
    format_ = format;
    handler_ = std::move(handler);
    config_ = config;
    signal_ = std::make_unique<VirtualSignal>(format, std::move(samples));
    clock_ = std::make_unique<VirtualClock>(format.bytes_per_second(), config.speed);
    delivered_bytes_ = 0;
    started_ = reset_requested_ = quit_ = failed_ = false;
    queue_.clear();
    open_ = true;
    thread_ = std::thread([this] { driver_loop(); });
    return AudioResult::kOk;
}

AudioResult VirtualWaveIn::add_buffer(WaveBuffer* buffer) {
    // A buffer shorter than one frame could never receive data, so it is refused.
    if (!buffer || !buffer->data || buffer->buffer_bytes < std::uint32_t(format_.block_align()))
        return AudioResult::kInvalid;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || quit_) return AudioResult::kNotOpen;
    if (failed_) return AudioResult::kDeviceError;
    buffer->bytes_recorded = 0;
    buffer->queued = true;
    queue_.push_back(buffer);
    wake_.notify_all();
    return AudioResult::kOk;
}

AudioResult VirtualWaveIn::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return AudioResult::kNotOpen;
    if (failed_) return AudioResult::kDeviceError;
    if (!started_) {
        // The clock continues from the audio already delivered.
        origin_ = VirtualClock::Clock::now() - clock_->wall_time_of(delivered_bytes_);
        started_ = true;
        wake_.notify_all();
    }
    return AudioResult::kOk;
}

AudioResult VirtualWaveIn::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return AudioResult::kNotOpen;
    started_ = false;
    wake_.notify_all();
    return AudioResult::kOk;
}

AudioResult VirtualWaveIn::reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return AudioResult::kNotOpen;
    started_ = false;
    reset_requested_ = true;
    std::uint64_t generation = reset_generation_;
    wake_.notify_all();
    // Blocks until the driver thread has returned every queued buffer. Because the handler runs on
    // that thread, calling reset from the handler would never return.
    wake_.wait(lock, [&] { return reset_generation_ != generation; });
    return AudioResult::kOk;
}

void VirtualWaveIn::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return;
        quit_ = true;
        wake_.notify_all();
    }
    // The lock is released before joining so the driver thread can take it to return buffers and
    // exit.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    queue_.clear();
    handler_ = nullptr;
}

void VirtualWaveIn::return_queued_buffers(std::unique_lock<std::mutex>& lock) {
    std::deque<WaveBuffer*> returned;
    returned.swap(queue_);
    // failed_ is read while still locked. After a failure, buffers are only unmarked, with no
    // kData notice.
    bool deliver = !failed_;  // after an error no kData follows
    lock.unlock();
    for (WaveBuffer* b : returned) {
        b->bytes_recorded = 0;
        b->queued = false;
        if (deliver) handler_(WaveInNotice::kData, b);
    }
    lock.lock();
}

void VirtualWaveIn::driver_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            // A failed device waits only for reset or quit, leaving queued buffers in place.
            return quit_ || reset_requested_ || (started_ && !failed_ && !queue_.empty());
        });
        if (reset_requested_ || quit_) {
            return_queued_buffers(lock);
            reset_requested_ = false;
            ++reset_generation_;
            wake_.notify_all();
            if (quit_) return;
            continue;
        }
        // Only this thread removes buffers, so the front stays ours while we fill
        // it without the lock.
        WaveBuffer* b = queue_.front();
        std::uint32_t align = std::uint32_t(format_.block_align());
        // Only whole frames are filled: a 1001-byte buffer in 16-bit stereo, with a block align of
        // 4, gets 1000 bytes.
        std::uint32_t n = b->buffer_bytes / align * align;
        lock.unlock();
        signal_->fill(b->data, n);
        lock.lock();
        std::uint64_t end_bytes = delivered_bytes_ + n;
        if (clock_->paced()) {
            auto due = origin_ + clock_->wall_time_of(end_bytes);
            wake_.wait_until(lock, due, [&] { return quit_ || reset_requested_ || !started_; });
            // An interrupted wait leaves delivered_bytes_ unchanged, so the clock does not count
            // that buffer.
            if (quit_ || reset_requested_ || !started_) continue;  // buffer stays queued
        }
        // When this buffer would carry delivery past the configured seconds, the device fails
        // instead of delivering it. The buffer stays queued until reset or close returns it.
        if (config_.input_fail_after_s >= 0 &&
            clock_->audio_seconds_of(end_bytes) > config_.input_fail_after_s) {
            failed_ = true;
            started_ = false;
            lock.unlock();
            handler_(WaveInNotice::kError, nullptr);
            lock.lock();
            continue;
        }
        delivered_bytes_ = end_bytes;
        queue_.pop_front();
        b->bytes_recorded = n;
        b->queued = false;
        lock.unlock();
        handler_(WaveInNotice::kData, b);
        lock.lock();
    }
}

}  // namespace karivo
