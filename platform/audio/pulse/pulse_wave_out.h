// Playback over PulseAudio: a driver thread writes queued buffers into a playback
// stream on the default sink as fast as the stream takes them and hands each
// buffer back once the server has it. The stream's small target latency paces the
// writer. A dead server or a removed sink fail the device at once (well within two
// seconds), a stream that takes nothing for kPulseStallLimit too: queued buffers
// come back, kError is sent, later writes fail.
#pragma once

#include <deque>
#include <memory>
#include <thread>

#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/wave_out.h"

namespace karivo {

class PulseWaveOut : public WaveOut {
public:
    PulseWaveOut() = default;
    ~PulseWaveOut() override;

    // kBadFormat when PulseAudio cannot carry the format, kNoDevice when no server
    // answers or the stream cannot be set up within two seconds.
    AudioResult open(const PcmFormat& format, WaveOutHandler handler) override;
    AudioResult write(WaveBuffer* buffer) override;
    AudioResult reset() override;
    void close() override;

private:
    void driver_loop();
    // With the lock: true when the context and stream still work.
    bool stream_good() const;
    // With the lock, on the driver thread: hands every queued buffer back.
    void return_queued_buffers();
    void fail();
    void release_stream();

    std::unique_ptr<PulseConnection> conn_;
    pa_stream* stream_ = nullptr;
    WaveOutHandler handler_;
    std::deque<WaveBuffer*> queue_;   // guarded by the connection's lock
    std::uint32_t front_offset_ = 0;  // bytes of the front buffer already written
    bool open_ = false;
    bool reset_requested_ = false;
    bool draining_ = false;
    bool quit_ = false;
    bool failed_ = false;
    std::uint64_t reset_generation_ = 0;
    std::thread thread_;
};

}  // namespace karivo
