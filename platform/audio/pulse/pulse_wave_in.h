// Capture over PulseAudio: a record stream from the selected source (and port),
// or the default source. A driver thread fills queued buffers from the stream and
// hands each full buffer to the handler. A dead server or a removed source send
// kError at once (well within two seconds), a stream without data for
// kPulseStallLimit while capturing too; no kData follows.
#pragma once

#include <deque>
#include <memory>
#include <thread>

#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/pulse/pulse_selection.h"
#include "platform/audio/wave_in.h"

namespace karivo {

class PulseWaveIn : public WaveIn {
public:
    // The selection is shared with the backend's mixer and read at each open.
    explicit PulseWaveIn(std::shared_ptr<const PulseSelection> selection)
        : selection_(std::move(selection)) {}
    ~PulseWaveIn() override;

    // kBadFormat when PulseAudio cannot carry the format; kNoDevice when no server
    // answers, the chosen source is gone, or the stream cannot be set up in 2 s.
    AudioResult open(const PcmFormat& format, WaveInHandler handler) override;
    AudioResult add_buffer(WaveBuffer* buffer) override;
    AudioResult start() override;
    AudioResult stop() override;
    AudioResult reset() override;
    void close() override;

private:
    void driver_loop();
    bool stream_good() const;
    void return_queued_buffers();
    void fail();
    AudioResult set_corked(bool corked);
    void release_stream();

    std::shared_ptr<const PulseSelection> selection_;
    std::unique_ptr<PulseConnection> conn_;
    pa_stream* stream_ = nullptr;
    WaveInHandler handler_;
    std::uint32_t block_align_ = 0;
    // Guarded by the connection's lock:
    std::deque<WaveBuffer*> queue_;
    std::uint32_t front_filled_ = 0;
    const std::uint8_t* fragment_ = nullptr;  // peeked data (nullptr: a hole)
    size_t fragment_bytes_ = 0;
    size_t fragment_used_ = 0;
    bool fragment_held_ = false;
    bool open_ = false;
    bool started_ = false;
    bool reset_requested_ = false;
    bool quit_ = false;
    bool failed_ = false;
    std::uint64_t reset_generation_ = 0;
    std::thread thread_;
};

}  // namespace karivo
