/*
 * Implements the PlaybackQueue. open allocates one zeroed block of buffer_count_ buffers and wraps
 * each in a WaveBuffer whose user field is its slot index. The writing thread fills
 * slots_[current_] and submits it when it is full. On the device's thread, on_notice marks the
 * slot back and raises free_count_ under mutex_, then wakes the writer through buffer_returned_.
 * failed_ is atomic so the writer can poll it outside the lock.
 */
#include "audio/playback_queue.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace karivo {

namespace {

// The writer's wait step: clearing `running` is noticed within this time.
constexpr std::chrono::milliseconds kWaitStep{10};
// How long close waits for buffers of a device that already failed.
constexpr std::chrono::seconds kFailedReturnWait{2};

}  // namespace

PlaybackQueue::PlaybackQueue(const std::atomic<std::uint8_t>& running, AudioBackend* backend)
    : running_(&running), backend_(backend) {}

PlaybackQueue::PlaybackQueue(AudioBackend* backend) : backend_(backend) {}

PlaybackQueue::~PlaybackQueue() { playback_close(); }

bool PlaybackQueue::set_buffers(int buffer_count, int buffer_bytes) {
    if (is_open() || buffer_count < 2 || buffer_bytes < 2 || buffer_bytes % 2 != 0 ||
        buffer_count > 4096 || buffer_bytes > (1 << 24))
        return false;
    buffer_count_ = buffer_count;
    buffer_bytes_ = buffer_bytes;
    return true;
}

int PlaybackQueue::free_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return free_count_;
}

int PlaybackQueue::playback_open(const PcmFormat& format) {
    // Closing first makes a reopen wait for the old device's buffers before they are replaced.
    playback_close();
    std::size_t total = std::size_t(buffer_count_) * std::size_t(buffer_bytes_);
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[total]());
    if (!storage) {
        std::fputs("Memory allocation error\n", stderr);
        return kOpenFailed;
    }
    // Devices take whole frames only: a buffer size that is not a multiple of the
    // frame size is filled to the last whole frame.
    int align = format.block_align();
    if (align < 1 || buffer_bytes_ < align) return kOpenFailed;
    // With block_align 6, 1024 % 6 = 4, so fill_bytes_ is 1020; with 4 it stays 1024.
    fill_bytes_ = buffer_bytes_ - buffer_bytes_ % align;
    AudioBackend* backend = backend_ ? backend_ : audio_backend();
    if (!backend) return kOpenFailed;
    std::unique_ptr<WaveOut> wave_out = backend->make_wave_out();
    if (!wave_out) return kOpenFailed;

    // The slots and free_count_ are set before the device is opened with the callback that reads
    // them.
    slots_.assign(std::size_t(buffer_count_), Slot{});
    for (int i = 0; i < buffer_count_; ++i)
        slots_[i].header =
            WaveBuffer{storage.get() + std::size_t(i) * buffer_bytes_, 0, 0, std::uintptr_t(i)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_count_ = buffer_count_;
    }
    current_ = 0;
    // Cleared on each open so that a failure of an earlier open does not stop this one.
    failed_.store(false, std::memory_order_release);
    AudioResult r = wave_out->open(
        format, [this](WaveOutNotice notice, WaveBuffer* b) { on_notice(notice, b); });
    if (r != AudioResult::kOk) {
        // storage is freed as it leaves scope; wave_out_ stays empty, so is_open() is false.
        slots_.clear();
        return kOpenFailed;
    }
    storage_ = std::move(storage);
    wave_out_ = std::move(wave_out);
    return kOpenOk;
}

void PlaybackQueue::on_notice(WaveOutNotice notice, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (notice == WaveOutNotice::kDone && buffer) {
        // buffer->user is the slot index set at open, so no search is needed.
        slots_[buffer->user].in_device = false;
        ++free_count_;
    } else if (notice == WaveOutNotice::kError) {
        failed_.store(true, std::memory_order_release);
    }
    // Each notice wakes both the writer and close; their waits re-check their own conditions.
    buffer_returned_.notify_all();
}

PlaybackWriteResult PlaybackQueue::playback_write(const std::uint8_t* pcm, int bytes) {
    if (!wave_out_) return PlaybackWriteResult::kNotOpen;
    if (bytes > 0 && !pcm) return PlaybackWriteResult::kInvalid;
    while (bytes > 0) {
        if (failed_.load(std::memory_order_acquire)) return PlaybackWriteResult::kDeviceError;
        if (!keep_going()) return PlaybackWriteResult::kStopped;
        Slot& slot = slots_[current_];
        {
            // Only after a write that was cut short can the next buffer still be
            // in the device; it must come back before it is filled again.
            std::unique_lock<std::mutex> lock(mutex_);
            // This loop ends only when the slot returns, running is cleared or the device fails.
            // If the slot is still in the device, continue re-runs the checks at the top, which
            // then return kStopped or kDeviceError.
            while (slot.in_device && keep_going() && !failed_.load(std::memory_order_acquire))
                buffer_returned_.wait_for(lock, kWaitStep);
            if (slot.in_device) continue;
        }
        int room = fill_bytes_ - int(slot.filled_bytes);
        // Strictly less: a piece that exactly fills the buffer takes the submit path. With
        // fill_bytes_ 1024, 1000 filled and 4096 bytes written, room is 24; the remaining 4072
        // fill three more buffers and leave 1000 bytes waiting.
        if (bytes < room) {
            std::memcpy(slot.header.data + slot.filled_bytes, pcm, std::size_t(bytes));
            slot.filled_bytes += std::uint32_t(bytes);
            return PlaybackWriteResult::kQueued;
        }
        std::memcpy(slot.header.data + slot.filled_bytes, pcm, std::size_t(room));
        slot.filled_bytes = std::uint32_t(fill_bytes_);
        slot.header.buffer_bytes = std::uint32_t(fill_bytes_);
        {
            // Count the buffer out before the device can hand it back.
            std::lock_guard<std::mutex> lock(mutex_);
            --free_count_;
            slot.in_device = true;
        }
        // A refused buffer is counted back in, so close does not wait for a buffer the device
        // never took.
        if (wave_out_->write(&slot.header) != AudioResult::kOk) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++free_count_;
            slot.in_device = false;
            failed_.store(true, std::memory_order_release);
            return PlaybackWriteResult::kDeviceError;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // After each submit the writer blocks until at least two buffers are free; this wait
            // paces it to the device.
            while (free_count_ < 2 && keep_going() && !failed_.load(std::memory_order_acquire))
                buffer_returned_.wait_for(lock, kWaitStep);
        }
        current_ = (current_ + 1) % buffer_count_;
        // Only the count is reset; the old bytes are overwritten by the next fill.
        slots_[current_].filled_bytes = 0;
        pcm += room;
        bytes -= room;
    }
    return PlaybackWriteResult::kQueued;
}

int PlaybackQueue::playback_close() {
    if (!wave_out_) return 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // This wait has no time limit; it ends only when every buffer is back or the device has
        // failed.
        buffer_returned_.wait(lock, [&] {
            return free_count_ == buffer_count_ || failed_.load(std::memory_order_acquire);
        });
        // A failed device still hands its buffers back; give it a moment.
        buffer_returned_.wait_for(lock, kFailedReturnWait,
                                  [&] { return free_count_ == buffer_count_; });
    }
    // The device is closed before storage_ is freed, since the submitted headers point into it.
    wave_out_->close();
    wave_out_.reset();
    slots_.clear();
    storage_.reset();
    return 0;
}

}  // namespace karivo
