/*
 * Wraps one PulseAudio threaded main loop and its context. connect creates both, starts the loop,
 * and waits under the loop lock until the context is ready. A repeating timer wakes the waiter so
 * the deadline is checked even when the server stays silent. wait_operation waits on operations
 * the same way. shut_down tears everything down in reverse order, and both the destructor and
 * every failed connect rely on it.
 */
#include "platform/audio/pulse/pulse_connection.h"

#include <pulse/rtclock.h>

namespace karivo {

PulseConnection::~PulseConnection() { shut_down(); }

void PulseConnection::signal_cb(void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

void PulseConnection::context_state_cb(pa_context*, void* userdata) { signal_cb(userdata); }

void PulseConnection::tick_cb(pa_mainloop_api*, pa_time_event* e, const struct timeval*,
                              void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // The timer is re-armed relative to now, so it keeps firing every kTickMs until it is freed.
    pa_context_rttime_restart(self->context_, e, pa_rtclock_now() + kTickMs * PA_USEC_PER_MSEC);
    self->signal();
}

AudioResult PulseConnection::connect(const char* client_name, std::chrono::milliseconds timeout) {
    // A second connect on the same object is refused rather than replacing the running loop.
    if (loop_) return AudioResult::kInvalid;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return AudioResult::kNoDevice;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
    if (!context_) {
        shut_down();
        return AudioResult::kNoDevice;
    }
    pa_context_set_state_callback(context_, context_state_cb, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        shut_down();
        return AudioResult::kNoDevice;
    }
    // Once the loop thread runs, the context and timer may only be touched under the lock, so it
    // is taken before the start.
    lock();
    if (pa_threaded_mainloop_start(loop_) < 0) {
        // The lock must be released before shut_down, which locks only when loop_running_ is set;
        // loop_running_ is still false here.
        unlock();
        shut_down();
        return AudioResult::kNoDevice;
    }
    loop_running_ = true;
    tick_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTickMs * PA_USEC_PER_MSEC, tick_cb,
                                  this);
    auto deadline = Clock::now() + timeout;
    bool ready = false;
    for (;;) {
        pa_context_state_t s = pa_context_get_state(context_);
        if (s == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        // Without a tick there would be no guaranteed wake-up, so the wait gives up instead of
        // sleeping past the deadline. With a 1000 ms timeout and 100 ms ticks, this runs about ten
        // waits.
        if (!PA_CONTEXT_IS_GOOD(s) || Clock::now() >= deadline || !tick_) break;
        wait();
    }
    unlock();
    if (!ready) {
        shut_down();
        return AudioResult::kNoDevice;
    }
    return AudioResult::kOk;
}

bool PulseConnection::context_good() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::wait_operation(pa_operation* op, std::chrono::milliseconds timeout) {
    if (!op) return false;
    auto deadline = Clock::now() + timeout;
    bool done = false;
    for (;;) {
        pa_operation_state_t s = pa_operation_get_state(op);
        if (s == PA_OPERATION_DONE) {
            done = true;
            break;
        }
        // A cancelled operation, or a context that has left the ready state, will never complete,
        // so waiting further is pointless.
        if (s == PA_OPERATION_CANCELLED || !context_good() || Clock::now() >= deadline) break;
        wait();
    }
    // Cancelling stops the callback from firing later with userdata that usually lives on the
    // caller's stack.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

void PulseConnection::shut_down() {
    if (!loop_) return;
    // The lock is taken only while the loop thread runs; after a failed start nothing else can
    // touch the context.
    if (loop_running_) lock();
    if (context_) {
        if (tick_) {
            // The timer is freed before the context is released, so tick_cb never runs against a
            // dead context.
            pa_threaded_mainloop_get_api(loop_)->time_free(tick_);
            tick_ = nullptr;
        }
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_running_) {
        // pa_threaded_mainloop_stop must be called without the lock, so the lock is released
        // first.
        unlock();
        pa_threaded_mainloop_stop(loop_);
        loop_running_ = false;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void pulse_release_stream(PulseConnection& conn, pa_stream* stream) {
    if (!stream) return;
    // Callbacks are detached first so none can fire with stale userdata while, or after, the
    // stream is released.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    // A disconnect is sent only when the server can still act on it; a failed or terminated stream
    // only needs unreferencing.
    if (conn.context_good() && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        bool disconnected = pa_stream_disconnect(stream) == 0;
        (void)disconnected;  // either way the stream is off the server now
    }
    pa_stream_unref(stream);
}

bool pulse_sample_spec(const PcmFormat& format, pa_sample_spec* spec) {
    if (format.bits != 16 || format.channels < 1 || format.rate_hz < 1) return false;
    spec->format = PA_SAMPLE_S16LE;
    // Counts above 255 become 0, which pa_sample_spec_valid rejects instead of the count being
    // silently truncated.
    spec->channels = std::uint8_t(format.channels > 255 ? 0 : format.channels);
    spec->rate = std::uint32_t(format.rate_hz);
    return pa_sample_spec_valid(spec) != 0;
}

}  // namespace karivo
