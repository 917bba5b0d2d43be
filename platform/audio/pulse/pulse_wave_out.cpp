/*
 * Plays through PulseAudio on a connection of its own: one playback stream on the default sink,
 * whose small target length keeps the writer close to real time. A driver thread writes the front
 * queued buffer whenever the stream has room and returns it with kDone once every byte has been
 * written. All queue and flag state is guarded by the connection's lock; write, reset and close
 * signal the driver, and the driver drops the lock around each handler call. close lets the queue
 * run empty and then waits for the server to drain what it holds before it stops the thread.
 */
#include "platform/audio/pulse/pulse_wave_out.h"

#include "platform/audio/pulse/pulse_stream_guard.h"

namespace karivo {

namespace {

using Clock = PulseConnection::Clock;

// These callbacks only wake the waiting code, which then checks the stream again itself.
void stream_state_cb(pa_stream*, void* userdata) { PulseConnection::signal_cb(userdata); }
void stream_request_cb(pa_stream*, size_t, void* userdata) { PulseConnection::signal_cb(userdata); }
void operation_done_cb(pa_stream*, int, void* userdata) { PulseConnection::signal_cb(userdata); }

}  // namespace

PulseWaveOut::~PulseWaveOut() { close(); }

AudioResult PulseWaveOut::open(const PcmFormat& format, WaveOutHandler handler) {
    // Refused while open, so the running stream and thread are never replaced.
    if (open_) return AudioResult::kDeviceError;
    pa_sample_spec spec;
    if (!pulse_sample_spec(format, &spec)) return AudioResult::kBadFormat;
    if (!handler) return AudioResult::kInvalid;
    auto conn = std::make_unique<PulseConnection>();
    if (conn->connect("karivo playback", kPulseOpenTimeout) != AudioResult::kOk)
        return AudioResult::kNoDevice;

    PulseLock lock(*conn);
    pa_stream* stream = pa_stream_new(conn->context(), "karivo playback", &spec, nullptr);
    if (!stream) return AudioResult::kBadFormat;
    pa_stream_set_state_callback(stream, stream_state_cb, conn.get());
    pa_stream_set_write_callback(stream, stream_request_cb, conn.get());
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    // The target length is 60 ms of audio: for example, 44100 Hz stereo 16-bit is 176400 bytes/s,
    // which gives 10584 bytes.
    attr.tlength =
        std::uint32_t(pa_usec_to_bytes(kPulsePlaybackLatencyMs * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    bool ready = false;
    if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) == 0) {
        auto deadline = Clock::now() + kPulseOpenTimeout;
        for (;;) {
            pa_stream_state_t s = pa_stream_get_state(stream);
            if (s == PA_STREAM_READY) {
                ready = true;
                break;
            }
            if (!PA_STREAM_IS_GOOD(s) || !conn->context_good() || Clock::now() >= deadline) break;
            conn->wait();
        }
    }
    // The connection is freed by its unique_ptr on return.
    if (!ready) {
        pulse_release_stream(*conn, stream);
        return AudioResult::kNoDevice;
    }
    stream_ = stream;
    handler_ = std::move(handler);
    queue_.clear();
    front_offset_ = 0;
    // The lock is still held, so the driver thread only sees these values once open returns.
    reset_requested_ = draining_ = quit_ = failed_ = false;
    open_ = true;
    conn_ = std::move(conn);
    thread_ = std::thread([this] { driver_loop(); });
    return AudioResult::kOk;
}

bool PulseWaveOut::stream_good() const {
    return conn_->context_good() && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

AudioResult PulseWaveOut::write(WaveBuffer* buffer) {
    // An empty buffer without data is accepted; the driver hands it back with kDone as soon as the
    // stream has room, without writing.
    if (!buffer || (!buffer->data && buffer->buffer_bytes > 0)) return AudioResult::kInvalid;
    if (!open_) return AudioResult::kNotOpen;
    PulseLock lock(*conn_);
    // Once close has begun, new writes are refused so that the drain can finish.
    if (quit_ || draining_) return AudioResult::kNotOpen;
    if (failed_) return AudioResult::kDeviceError;
    buffer->queued = true;
    queue_.push_back(buffer);
    conn_->signal();
    return AudioResult::kOk;
}

AudioResult PulseWaveOut::reset() {
    if (!open_) return AudioResult::kNotOpen;
    PulseLock lock(*conn_);
    reset_requested_ = true;
    std::uint64_t generation = reset_generation_;
    conn_->signal();
    while (reset_generation_ == generation) conn_->wait();
    return AudioResult::kOk;
}

// Every buffer comes back as kDone, including one that was partly written and those never played.
void PulseWaveOut::return_queued_buffers() {
    std::deque<WaveBuffer*> returned;
    returned.swap(queue_);
    front_offset_ = 0;
    conn_->unlock();
    for (WaveBuffer* b : returned) {
        b->queued = false;
        handler_(WaveOutNotice::kDone, b);
    }
    conn_->lock();
}

// Unlike capture, the queued buffers come back with kDone before kError is sent.
void PulseWaveOut::fail() {
    failed_ = true;
    return_queued_buffers();
    conn_->unlock();
    handler_(WaveOutNotice::kError, nullptr);
    conn_->lock();
    conn_->signal();  // close may wait for the queue
}

void PulseWaveOut::driver_loop() {
    PulseLock lock(*conn_);
    auto last_progress = Clock::now();
    while (!quit_) {
        if (reset_requested_) {
            if (stream_good()) {
                // Flushing drops audio the server still holds, so a reset stops playback right
                // away rather than after the buffered latency.
                pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr);
                if (op) pa_operation_unref(op);
            }
            return_queued_buffers();
            reset_requested_ = false;
            ++reset_generation_;
            conn_->signal();
            continue;
        }
        if (failed_) {
            conn_->wait();
            continue;
        }
        if (!stream_good()) {
            fail();
            continue;
        }
        // Time with nothing queued does not count as a stall.
        if (queue_.empty()) {
            last_progress = Clock::now();
            conn_->wait();
            continue;
        }
        WaveBuffer* b = queue_.front();
        size_t writable = pa_stream_writable_size(stream_);
        if (writable == size_t(-1)) {
            fail();
            continue;
        }
        if (writable == 0) {
            // Five seconds with no room in the stream, while data waits, counts as a hung server.
            if (Clock::now() - last_progress > kPulseStallLimit) {
                fail();
                continue;
            }
            conn_->wait();
            continue;
        }
        std::uint32_t left = b->buffer_bytes - front_offset_;
        // A buffer larger than the free space is written in several passes; front_offset_ records
        // how far it has gone.
        size_t n = writable < left ? writable : left;
        if (n > 0 && pa_stream_write(stream_, b->data + front_offset_, n, nullptr, 0,
                                     PA_SEEK_RELATIVE) < 0) {
            fail();
            continue;
        }
        last_progress = Clock::now();
        front_offset_ += std::uint32_t(n);
        if (front_offset_ < b->buffer_bytes) continue;
        queue_.pop_front();
        front_offset_ = 0;
        b->queued = false;
        conn_->unlock();
        handler_(WaveOutNotice::kDone, b);
        conn_->lock();
        conn_->signal();  // close may wait for the queue to empty
    }
}

// draining_ refuses new writes while queued buffers play out; a failure also ends that wait,
// because fail empties the queue.
void PulseWaveOut::close() {
    if (!open_) return;
    {
        PulseLock lock(*conn_);
        draining_ = true;
        conn_->signal();
        while (!queue_.empty() && !failed_) conn_->wait();
        // Let the server play what it holds; bounded by the stall limit.
        if (!failed_ && stream_good()) {
            // A short stream may not have reached the start threshold yet.
            pa_operation* trigger = pa_stream_trigger(stream_, nullptr, nullptr);
            if (trigger) pa_operation_unref(trigger);
            pa_operation* op = pa_stream_drain(stream_, operation_done_cb, conn_.get());
            // The drain wait is bounded at 5000 + 4 × 60 = 5240 ms, and its result is ignored so
            // that close always finishes.
            conn_->wait_operation(
                op, kPulseStallLimit + std::chrono::milliseconds(kPulsePlaybackLatencyMs * 4));
        }
        quit_ = true;
        conn_->signal();
    }
    // The driver is joined before the stream and connection it uses are released.
    if (thread_.joinable()) thread_.join();
    release_stream();
    conn_.reset();
    handler_ = nullptr;
    open_ = false;
}

void PulseWaveOut::release_stream() {
    if (!stream_) return;
    PulseLock lock(*conn_);
    pulse_release_stream(*conn_, stream_);
    stream_ = nullptr;
}

}  // namespace karivo
