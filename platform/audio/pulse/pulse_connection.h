// One connection to the PulseAudio (or pipewire-pulse) server: a threaded main
// loop with its context. Every device and the mixer own one, so a server that dies
// or comes back affects each of them on its own and a later open simply connects
// anew.
//
// The main loop's lock guards the connection and everything its owner keeps beside
// it; wait() sleeps until a callback signals, and a tick signals at least every
// kTickMs so waits can watch deadlines and flags.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>

#include "platform/audio/audio_types.h"

namespace karivo {

class PulseConnection {
public:
    static constexpr int kTickMs = 100;
    using Clock = std::chrono::steady_clock;

    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects (PULSE_SERVER or the default server; never spawns one) and waits
    // until the context is ready or `timeout` passes. Returns kOk, or kNoDevice
    // when no server answers. Call without the lock, once.
    AudioResult connect(const char* client_name, std::chrono::milliseconds timeout);

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // The main loop's lock; never take it on the main loop's own thread (the
    // callbacks already run under it).
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    // With the lock held: sleeps until a callback or the tick signals.
    void wait() { pa_threaded_mainloop_wait(loop_); }
    // Wakes every wait(); with the lock held or from a callback.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // With the lock held: the context is connected and usable.
    bool context_good() const;
    // With the lock held: waits for `op` to finish; false when the context fails,
    // the deadline passes or op is nullptr. Always releases op.
    bool wait_operation(pa_operation* op, std::chrono::milliseconds timeout);

    // Callback for streams and operations that only need to wake waiters;
    // userdata is the PulseConnection.
    static void signal_cb(void* userdata);

private:
    static void context_state_cb(pa_context* c, void* userdata);
    static void tick_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                        void* userdata);
    void shut_down();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* tick_ = nullptr;
    bool loop_running_ = false;
};

// RAII guard of PulseConnection's lock.
class PulseLock {
public:
    explicit PulseLock(PulseConnection& c) : c_(c) { c_.lock(); }
    ~PulseLock() { c_.unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    PulseConnection& c_;
};

// With the connection's lock held: detaches `stream` from its callbacks,
// disconnects it while the context still works (a failed disconnect means the
// server already dropped it, which is the state wanted) and releases it.
void pulse_release_stream(PulseConnection& conn, pa_stream* stream);

// The sample spec for 16-bit PCM; false when PulseAudio cannot carry the format.
bool pulse_sample_spec(const PcmFormat& format, pa_sample_spec* spec);

}  // namespace karivo
