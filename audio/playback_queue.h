// The playback queue: plays a stream of 16-bit PCM written in pieces of any size.
// It cuts the stream into fixed buffers, keeps at most buffer_count - 2 of them in
// the device and makes the writer wait while the device is full, which paces the
// playing operation in real time.
//
// The program has one instance for the engine and the output manager's player
// (20 x 1024 bytes; its write gives up when `running` is cleared) and the lyrics
// editor one of its own (sizes set before open; its write waits for the device
// whatever any flag says). open/write/close run on one thread (the playing
// operation's); the device's notices run on the device's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace karivo {

enum class PlaybackWriteResult {
    kInvalid = 0,
    kQueued,       // every byte is in a submitted buffer or in the partial buffer
    kStopped,      // `running` was cleared; the rest of the bytes were not taken
    kDeviceError,  // the device failed (server gone, device removed); stop the operation
    kNotOpen,
};

class PlaybackQueue {
public:
    static constexpr int kDefaultBufferCount = 20;
    static constexpr int kDefaultBufferBytes = 1024;
    // playback_open results fixed by the callers.
    static constexpr int kOpenOk = 0;
    static constexpr int kOpenFailed = -11;

    // The engine's queue: write returns as soon as `running` is 0. `running` must
    // outlive the queue. `backend` nullptr means audio_backend() at each open.
    explicit PlaybackQueue(const std::atomic<std::uint8_t>& running,
                           AudioBackend* backend = nullptr);
    // The lyrics editor's queue: write waits for free buffers without a flag.
    explicit PlaybackQueue(AudioBackend* backend = nullptr);
    ~PlaybackQueue();
    PlaybackQueue(const PlaybackQueue&) = delete;
    PlaybackQueue& operator=(const PlaybackQueue&) = delete;

    // Buffer count (>= 2) and size (>= 2 bytes, a multiple of 2) for the next open;
    // returns false (nothing changed) for other values or while open.
    bool set_buffers(int buffer_count, int buffer_bytes);
    int buffer_count() const { return buffer_count_; }
    int buffer_bytes() const { return buffer_bytes_; }

    // Opens the default output for `format` (16-bit PCM). Returns kOpenOk, or
    // kOpenFailed when the device cannot be opened (no backend, format refused,
    // no server) or the buffers cannot be allocated ("Memory allocation error" is
    // printed then). An open queue is closed first.
    int playback_open(const PcmFormat& format);

    // Queues `bytes` of PCM. Blocks while the device holds buffer_count - 2 buffers,
    // sleeping in steps of at most 10 ms, so clearing `running` ends the wait within
    // about 10 ms; a device failure ends it at once. A piece that does not fill the
    // current buffer waits there for the next write.
    PlaybackWriteResult playback_write(const std::uint8_t* pcm, int bytes);

    // Waits until the device has returned every submitted buffer (or failed),
    // closes it and frees the buffers; bytes still in the partial buffer are not
    // played. Returns 0; nothing happens when not open.
    int playback_close();

    bool is_open() const { return wave_out_ != nullptr; }
    // True once the device failed during the current open.
    bool device_failed() const { return failed_.load(std::memory_order_acquire); }
    // Buffers not held by the device (buffer_count when idle).
    int free_count() const;

private:
    struct Slot {
        WaveBuffer header;
        std::uint32_t filled_bytes = 0;  // bytes already in the buffer
        bool in_device = false;          // guarded by mutex_
    };

    bool keep_going() const { return !running_ || running_->load(std::memory_order_relaxed) == 1; }
    // The device's notice (real-time path: the queue's one lock, no allocation).
    void on_notice(WaveOutNotice notice, WaveBuffer* buffer);

    const std::atomic<std::uint8_t>* running_ = nullptr;
    AudioBackend* backend_ = nullptr;
    int buffer_count_ = kDefaultBufferCount;
    int buffer_bytes_ = kDefaultBufferBytes;
    int fill_bytes_ = kDefaultBufferBytes;  // buffer_bytes_ cut to whole frames at open

    std::unique_ptr<WaveOut> wave_out_;
    std::unique_ptr<std::uint8_t[]> storage_;  // buffer_count_ x buffer_bytes_
    std::vector<Slot> slots_;
    int current_ = 0;

    mutable std::mutex mutex_;  // the playback queue's lock: guards free_count_
    std::condition_variable buffer_returned_;
    int free_count_ = 0;
    std::atomic<bool> failed_{false};
};

}  // namespace karivo
