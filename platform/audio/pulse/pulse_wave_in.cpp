/*
 * Captures from PulseAudio on a connection of its own. open makes the chosen port active if there
 * is one, creates a corked record stream, waits up to kPulseOpenTimeout for it to be ready, then
 * starts a driver thread. Every field below the handler is guarded by the connection's lock. The
 * driver holds that lock and sleeps in conn_->wait() until a stream callback or a signal() from
 * add_buffer, set_corked, reset or close wakes it. It copies peeked fragments into the front
 * queued buffer and drops the lock while it calls the handler; reset and close hand the buffers
 * that are not yet full back.
 */
#include "platform/audio/pulse/pulse_wave_in.h"

#include <cstring>

#include "platform/audio/pulse/pulse_stream_guard.h"

namespace karivo {

namespace {

using Clock = PulseConnection::Clock;

// Each callback only wakes whoever waits on the connection, so the waiting code must read the
// stream's state again itself.
void stream_state_cb(pa_stream*, void* userdata) { PulseConnection::signal_cb(userdata); }
void stream_read_cb(pa_stream*, size_t, void* userdata) { PulseConnection::signal_cb(userdata); }
void success_cb(pa_context*, int, void* userdata) { PulseConnection::signal_cb(userdata); }

}  // namespace

PulseWaveIn::~PulseWaveIn() { close(); }

AudioResult PulseWaveIn::open(const PcmFormat& format, WaveInHandler handler) {
    // A second open on an open device is refused instead of replacing its stream and thread.
    if (open_) return AudioResult::kDeviceError;
    pa_sample_spec spec;
    if (!pulse_sample_spec(format, &spec)) return AudioResult::kBadFormat;
    if (!handler) return AudioResult::kInvalid;
    PulseLineAddress line;
    // chosen is false both without a selection and when nothing was picked; either way the stream
    // connects to the server's default source with no port change.
    bool chosen = selection_ && selection_->get(&line);
    auto conn = std::make_unique<PulseConnection>();
    if (conn->connect("karivo capture", kPulseOpenTimeout) != AudioResult::kOk)
        return AudioResult::kNoDevice;

    // Held for the rest of open, so the stream callbacks cannot run between creating the stream
    // and waiting on it.
    PulseLock lock(*conn);
    if (chosen && !line.port.empty()) {
        // The line is a port of its source: make it the source's active port.
        pa_operation* op = pa_context_set_source_port_by_name(
            conn->context(), line.source.c_str(), line.port.c_str(), success_cb, conn.get());
        // The port is switched before the stream exists, so recording starts on that port; if the
        // server does not confirm it, open fails and the connection is destroyed on return.
        if (!conn->wait_operation(op, kPulseOpenTimeout)) return AudioResult::kNoDevice;
    }
    pa_stream* stream = pa_stream_new(conn->context(), "karivo capture", &spec, nullptr);
    if (!stream) return AudioResult::kBadFormat;
    pa_stream_set_state_callback(stream, stream_state_cb, conn.get());
    pa_stream_set_read_callback(stream, stream_read_cb, conn.get());
    // Only fragsize is chosen here; -1 leaves the rest to the server. For example, 48000 Hz stereo
    // 16-bit is 192000 bytes/s, so 20 ms gives a fragment size of 3840 bytes.
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    attr.fragsize =
        std::uint32_t(pa_usec_to_bytes(kPulseCaptureFragmentMs * PA_USEC_PER_MSEC, &spec));
    // A chosen source is kept: if it goes away the capture fails rather than
    // silently recording another device.
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED;
    if (chosen) flags |= PA_STREAM_DONT_MOVE;
    bool ready = false;
    if (pa_stream_connect_record(stream, chosen ? line.source.c_str() : nullptr, &attr,
                                 pa_stream_flags_t(flags)) == 0) {
        // The loop leaves on READY, on a failed or terminated stream, on a dead context or after
        // the deadline.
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
    if (!ready) {
        // The connection is freed by its unique_ptr when this returns.
        pulse_release_stream(*conn, stream);
        return AudioResult::kNoDevice;
    }
    stream_ = stream;
    handler_ = std::move(handler);
    block_align_ = std::uint32_t(format.block_align());
    queue_.clear();
    front_filled_ = 0;
    fragment_held_ = false;
    // The lock taken above is still held, so the new thread blocks on it until open returns and
    // then sees these values.
    started_ = reset_requested_ = quit_ = failed_ = false;
    open_ = true;
    conn_ = std::move(conn);
    thread_ = std::thread([this] { driver_loop(); });
    return AudioResult::kOk;
}

bool PulseWaveIn::stream_good() const {
    return conn_->context_good() && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

AudioResult PulseWaveIn::add_buffer(WaveBuffer* buffer) {
    // A buffer shorter than one frame could never be filled, because its usable size rounds down
    // to zero.
    if (!buffer || !buffer->data || buffer->buffer_bytes < block_align_)
        return AudioResult::kInvalid;
    if (!open_) return AudioResult::kNotOpen;
    PulseLock lock(*conn_);
    if (quit_) return AudioResult::kNotOpen;
    if (failed_) return AudioResult::kDeviceError;
    // The driver fills buffers in the order they are queued and is woken to check whether it can
    // now read.
    buffer->bytes_recorded = 0;
    buffer->queued = true;
    queue_.push_back(buffer);
    conn_->signal();
    return AudioResult::kOk;
}

AudioResult PulseWaveIn::set_corked(bool corked) {
    if (!open_) return AudioResult::kNotOpen;
    PulseLock lock(*conn_);
    if (failed_ || !stream_good()) return AudioResult::kDeviceError;
    // The cork request is not waited for; started_ changes at once, so the driver starts or stops
    // taking data on its next pass.
    pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
    if (!op) return AudioResult::kDeviceError;
    pa_operation_unref(op);
    started_ = !corked;
    conn_->signal();
    return AudioResult::kOk;
}

AudioResult PulseWaveIn::start() { return set_corked(false); }
AudioResult PulseWaveIn::stop() { return set_corked(true); }

AudioResult PulseWaveIn::reset() {
    if (!open_) return AudioResult::kNotOpen;
    // Corking first stops new data arriving while the queue is emptied; its result is ignored so
    // that reset still works on a failed stream.
    set_corked(true);
    PulseLock lock(*conn_);
    reset_requested_ = true;
    std::uint64_t generation = reset_generation_;
    conn_->signal();
    while (reset_generation_ == generation) conn_->wait();
    return AudioResult::kOk;
}

// Partly filled buffers come back too, with bytes_recorded 0. The lock is released around the
// handler so that it may call add_buffer or other methods; after a failure the buffers are only
// marked free, without a notice.
void PulseWaveIn::return_queued_buffers() {
    std::deque<WaveBuffer*> returned;
    returned.swap(queue_);
    front_filled_ = 0;
    bool deliver = !failed_;  // after an error no kData follows
    conn_->unlock();
    for (WaveBuffer* b : returned) {
        b->bytes_recorded = 0;
        b->queued = false;
        if (deliver) handler_(WaveInNotice::kData, b);
    }
    conn_->lock();
}

// Sends kError once. Afterwards add_buffer returns kDeviceError and the driver only waits until
// reset or close.
void PulseWaveIn::fail() {
    failed_ = true;
    started_ = false;
    conn_->unlock();
    handler_(WaveInNotice::kError, nullptr);
    conn_->lock();
}

void PulseWaveIn::driver_loop() {
    PulseLock lock(*conn_);
    auto last_data = Clock::now();
    while (!quit_) {
        if (reset_requested_) {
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
        // Time spent corked or without buffers does not count towards the stall limit.
        if (!started_ || queue_.empty()) {
            last_data = Clock::now();
            conn_->wait();
            continue;
        }
        if (!fragment_held_) {
            size_t readable = pa_stream_readable_size(stream_);
            if (readable == size_t(-1)) {
                fail();
                continue;
            }
            if (readable == 0) {
                // Data is wanted here, so five seconds without any is treated as a hung server.
                if (Clock::now() - last_data > kPulseStallLimit) {
                    fail();
                    continue;
                }
                conn_->wait();
                continue;
            }
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0) {
                fail();
                continue;
            }
            // Reading nothing goes back to the readable check, which waits.
            if (bytes == 0) continue;  // nothing after all
            fragment_ = static_cast<const std::uint8_t*>(data);
            fragment_bytes_ = bytes;
            fragment_used_ = 0;
            fragment_held_ = true;
            last_data = Clock::now();
        }
        WaveBuffer* b = queue_.front();
        // Only whole frames are recorded: with block_align 6, a 1000-byte buffer takes 996 bytes.
        std::uint32_t want = b->buffer_bytes / block_align_ * block_align_;
        size_t n = fragment_bytes_ - fragment_used_;
        // A fragment may fill the end of one buffer and the start of the next; fragment_held_
        // keeps the rest of it for the next pass.
        if (n > want - front_filled_) n = want - front_filled_;
        if (fragment_)
            std::memcpy(b->data + front_filled_, fragment_ + fragment_used_, n);
        else
            std::memset(b->data + front_filled_, 0, n);  // a hole in the stream is silence
        fragment_used_ += n;
        front_filled_ += std::uint32_t(n);
        // The peeked fragment is released only once all of it has been copied.
        if (fragment_used_ == fragment_bytes_) {
            fragment_held_ = false;
            if (pa_stream_drop(stream_) < 0) {
                fail();
                continue;
            }
        }
        // The front buffer is not full yet, so another fragment is read into it.
        if (front_filled_ < want) continue;
        queue_.pop_front();
        front_filled_ = 0;
        b->bytes_recorded = want;
        b->queued = false;
        conn_->unlock();
        handler_(WaveInNotice::kData, b);
        conn_->lock();
    }
}

// Setting quit_ and joining ends the driver; buffers still queued then come back on the calling
// thread before the stream and connection are released.
void PulseWaveIn::close() {
    if (!open_) return;
    {
        PulseLock lock(*conn_);
        quit_ = true;
        conn_->signal();
    }
    if (thread_.joinable()) thread_.join();
    {
        PulseLock lock(*conn_);
        return_queued_buffers();
    }
    release_stream();
    conn_.reset();
    handler_ = nullptr;
    open_ = false;
}

void PulseWaveIn::release_stream() {
    if (!stream_) return;
    PulseLock lock(*conn_);
    // The held fragment is released only while the stream still works.
    if (fragment_held_ && stream_good()) pa_stream_drop(stream_);
    fragment_held_ = false;
    pulse_release_stream(*conn_, stream_);
    stream_ = nullptr;
}

}  // namespace karivo
