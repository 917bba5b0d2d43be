// Capture side of the virtual device: a driver thread fills queued buffers from a
// VirtualSignal at the virtual clock's pace and hands them to the handler.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/virtual/virtual_clock.h"
#include "platform/audio/virtual/virtual_config.h"
#include "platform/audio/virtual/virtual_signal.h"
#include "platform/audio/wave_in.h"

namespace karivo {

class VirtualWaveIn : public WaveIn {
public:
    VirtualWaveIn() = default;
    ~VirtualWaveIn() override;

    // Reads the configuration from the environment at each open. Returns kBadFormat
    // for anything but 16-bit PCM of 1..8 channels at 1000..384000 Hz, kNoDevice
    // when the input WAV cannot be used or failure injection refuses the open.
    AudioResult open(const PcmFormat& format, WaveInHandler handler) override;
    AudioResult add_buffer(WaveBuffer* buffer) override;
    AudioResult start() override;
    AudioResult stop() override;
    AudioResult reset() override;
    void close() override;

private:
    void driver_loop();
    // Hands every queued buffer back with 0 bytes (the lock is released around
    // the handler calls).
    void return_queued_buffers(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WaveBuffer*> queue_;
    bool open_ = false;
    bool started_ = false;
    bool reset_requested_ = false;
    bool quit_ = false;
    bool failed_ = false;
    std::uint64_t reset_generation_ = 0;  // bumps when a reset has been served

    PcmFormat format_;
    WaveInHandler handler_;
    VirtualConfig config_;
    std::unique_ptr<VirtualSignal> signal_;
    std::unique_ptr<VirtualClock> clock_;
    std::uint64_t delivered_bytes_ = 0;
    VirtualClock::Clock::time_point origin_;  // wall time of audio byte 0
    std::thread thread_;
};

// True when the format is one a virtual device plays or records.
bool virtual_format_supported(const PcmFormat& format);

}  // namespace karivo
