// Playback side of the virtual device: a driver thread "plays" queued buffers in
// order at the virtual clock's pace and, when KARIVO_VIRTUAL_OUTPUT names a file,
// appends each played buffer to that WAV file (sizes written at close).
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/virtual/virtual_clock.h"
#include "platform/audio/virtual/virtual_config.h"
#include "platform/audio/wave_out.h"

namespace karivo {

class VirtualWaveOut : public WaveOut {
public:
    VirtualWaveOut() = default;
    ~VirtualWaveOut() override;

    // kBadFormat for a format virtual_format_supported() refuses; kNoDevice when
    // the output WAV cannot be created or failure injection refuses the open.
    AudioResult open(const PcmFormat& format, WaveOutHandler handler) override;
    AudioResult write(WaveBuffer* buffer) override;
    AudioResult reset() override;
    void close() override;

private:
    void driver_loop();
    void return_queued_buffers(std::unique_lock<std::mutex>& lock);
    void finish_output_file();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WaveBuffer*> queue_;
    bool open_ = false;
    bool reset_requested_ = false;
    bool draining_ = false;  // close waits for the queue to empty
    bool quit_ = false;
    bool failed_ = false;
    std::uint64_t reset_generation_ = 0;

    PcmFormat format_;
    WaveOutHandler handler_;
    VirtualConfig config_;
    std::unique_ptr<VirtualClock> clock_;
    std::uint64_t played_bytes_ = 0;
    VirtualClock::Clock::time_point play_end_;  // when the last played buffer ends
    bool idle_ = true;                          // the queue ran dry since play_end_
    std::FILE* output_ = nullptr;
    std::uint64_t output_data_bytes_ = 0;
    std::thread thread_;
};

}  // namespace karivo
