/*
 * Emulates a playback device. open can create a WAV file with a placeholder header, then starts a
 * driver thread, and write queues buffers. That thread plays them in order at the clock's pace,
 * appends their bytes to the file and hands each back with kDone. reset and close are requests the
 * thread serves under the shared mutex and condition variable. close first drains the queue, then
 * joins the thread and rewrites the header with the final data size.
 */
#include "platform/audio/virtual/virtual_wave_out.h"

#include <cstring>

#include "platform/audio/virtual/virtual_wave_in.h"

namespace karivo {

namespace {

// Stores the low 16 bits low byte first; put32 writes two such halves, low half first.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A 44-byte PCM WAV header for `data_bytes` bytes.
void make_wav_header(std::uint8_t* h, const PcmFormat& f, std::uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 bytes of WAVE id, fmt chunk and
    // data header, plus the data.
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, std::uint32_t(f.channels));
    put32(h + 24, std::uint32_t(f.rate_hz));
    put32(h + 28, std::uint32_t(f.bytes_per_second()));
    put16(h + 32, std::uint32_t(f.block_align()));
    put16(h + 34, std::uint32_t(f.bits));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

// The largest data size a WAV header can state, kept to whole frames.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36 - 7;

}  // namespace

VirtualWaveOut::~VirtualWaveOut() { close(); }

AudioResult VirtualWaveOut::open(const PcmFormat& format, WaveOutHandler handler) {
    if (open_) return AudioResult::kDeviceError;
    if (!virtual_format_supported(format)) return AudioResult::kBadFormat;
    if (!handler) return AudioResult::kInvalid;
    VirtualConfig config = virtual_config_from_env();
    if (config.output_open_fails) return AudioResult::kNoDevice;
    if (!config.output_wav.empty()) {
        output_ = std::fopen(config.output_wav.c_str(), "wb");
        if (!output_) return AudioResult::kNoDevice;
        std::uint8_t header[44];
        // The header states 0 data bytes until finish_output_file rewrites it at close.
        make_wav_header(header, format, 0);
        if (std::fwrite(header, 1, sizeof header, output_) != sizeof header) {
            std::fclose(output_);
            output_ = nullptr;
            return AudioResult::kNoDevice;
        }
    }
    format_ = format;
    handler_ = std::move(handler);
    config_ = config;
    clock_ = std::make_unique<VirtualClock>(format.bytes_per_second(), config.speed);
    played_bytes_ = output_data_bytes_ = 0;
    // play_end_ starts at now with idle_ set, so the first buffer is timed from when it is
    // actually taken.
    play_end_ = VirtualClock::Clock::now();
    idle_ = true;
    reset_requested_ = draining_ = quit_ = failed_ = false;
    queue_.clear();
    open_ = true;
    thread_ = std::thread([this] { driver_loop(); });
    return AudioResult::kOk;
}

AudioResult VirtualWaveOut::write(WaveBuffer* buffer) {
    // A zero-length buffer may have no data; it still passes through the queue and comes back with
    // kDone.
    if (!buffer || (!buffer->data && buffer->buffer_bytes > 0)) return AudioResult::kInvalid;
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes are refused once close has begun draining, so the queue can empty.
    if (!open_ || quit_ || draining_) return AudioResult::kNotOpen;
    if (failed_) return AudioResult::kDeviceError;
    buffer->queued = true;
    queue_.push_back(buffer);
    wake_.notify_all();
    return AudioResult::kOk;
}

AudioResult VirtualWaveOut::reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return AudioResult::kNotOpen;
    reset_requested_ = true;
    std::uint64_t generation = reset_generation_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return reset_generation_ != generation; });
    return AudioResult::kOk;
}

void VirtualWaveOut::close() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!open_) return;
        draining_ = true;
        wake_.notify_all();
        // Draining ends when every queued buffer has been played or the device failed, and by then
        // the failure path has already returned them.
        wake_.wait(lock, [&] { return queue_.empty() || failed_; });
        quit_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // The header is rewritten only after the driver thread has stopped, so no data write can
    // follow it.
    finish_output_file();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    handler_ = nullptr;
}

void VirtualWaveOut::finish_output_file() {
    if (!output_) return;
    std::uint8_t header[44];
    make_wav_header(header, format_, std::uint32_t(output_data_bytes_));
    // If seeking fails, the file keeps its placeholder header.
    if (std::fseek(output_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, output_);
    std::fclose(output_);
    output_ = nullptr;
}

void VirtualWaveOut::return_queued_buffers(std::unique_lock<std::mutex>& lock) {
    std::deque<WaveBuffer*> returned;
    returned.swap(queue_);
    lock.unlock();
    for (WaveBuffer* b : returned) {
        b->queued = false;
        handler_(WaveOutNotice::kDone, b);
    }
    lock.lock();
    wake_.notify_all();
}

void VirtualWaveOut::driver_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || reset_requested_ || !queue_.empty(); });
        if (reset_requested_) {
            return_queued_buffers(lock);
            idle_ = true;
            reset_requested_ = false;
            ++reset_generation_;
            wake_.notify_all();
            continue;
        }
        // Spurious wake-ups and quit both land here; quit ends the loop only once the queue is
        // empty.
        if (queue_.empty()) {
            if (quit_) return;
            continue;
        }
        WaveBuffer* b = queue_.front();
        std::uint32_t n = b->buffer_bytes;
        if (clock_->paced()) {
            // A buffer starts when the previous one ended; after the queue ran dry
            // (an underrun) it starts now. Lateness of the thread itself is caught
            // up, so the pace does not drift.
            auto start = play_end_;
            // After an underrun the start moves up to now: a buffer arriving 50 ms after the last
            // one ended starts on arrival, not 50 ms in the past.
            if (idle_) {
                auto now = VirtualClock::Clock::now();
                if (now > start) start = now;
                idle_ = false;
            }
            auto due = start + clock_->wall_time_of(n);
            wake_.wait_until(lock, due, [&] { return reset_requested_; });
            // The buffer stays at the front and is returned with the rest when the reset is
            // served.
            if (reset_requested_) continue;  // dropped unplayed
            play_end_ = due;
        }
        // The check counts audio seconds including this buffer, which is then returned unplayed
        // with the rest of the queue.
        if (config_.output_fail_after_s >= 0 &&
            clock_->audio_seconds_of(played_bytes_ + n) > config_.output_fail_after_s) {
            failed_ = true;
            return_queued_buffers(lock);
            lock.unlock();
            handler_(WaveOutNotice::kError, nullptr);
            lock.lock();
            wake_.notify_all();
            // Stay until close; later writes fail and a reset has nothing to return.
            for (;;) {
                wake_.wait(lock, [&] { return quit_ || reset_requested_; });
                if (reset_requested_) {
                    reset_requested_ = false;
                    ++reset_generation_;
                    wake_.notify_all();
                }
                if (quit_) return;
            }
        }
        played_bytes_ += n;
        if (output_ && n > 0) {
            std::uint64_t room = kMaxWavDataBytes - output_data_bytes_;
            // Bytes beyond kMaxWavDataBytes are not written, so the header's 32-bit sizes hold.
            // Only fully written chunks count toward the stated size.
            std::uint32_t keep = n < room ? n : std::uint32_t(room);
            if (keep > 0 && std::fwrite(b->data, 1, keep, output_) == keep)
                output_data_bytes_ += keep;
        }
        queue_.pop_front();
        // An emptied queue marks the next buffer as starting after an underrun.
        if (queue_.empty()) idle_ = true;
        b->queued = false;
        lock.unlock();
        handler_(WaveOutNotice::kDone, b);
        lock.lock();
        wake_.notify_all();  // close may wait for the queue to empty
    }
}

}  // namespace karivo
