// The capture device: opens the selected recording line for 16-bit PCM, keeps one
// buffer circulating through the device, and routes each filled block by the
// running operation: a plain recording hands it to a CaptureSink, a record-mix
// runs the noise filters and pushes it into the CaptureRing.
//
// One object per program (the owner creates it with the EngineState and the ring
// it shares). capture_open/capture_close and the set_* calls run on the owner's
// thread (the UI thread); the completion handler runs on the device's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/capture_ring.h"
#include "engine/engine_state.h"
#include "platform/audio/audio_backend.h"

class Ctessup;

namespace karivo {

// Size of the capture buffer of a plain recording: channels x rate / 5 bytes (a
// tenth of a second of 16-bit audio) rounded down to a multiple of 512; below 1024
// it becomes 1024, above 8192 it becomes 4096. E.g. 44100 Hz stereo 4096, 8000 Hz
// mono 1536, 16000 Hz stereo 6144. A record-mix uses kRecordMixBlockBytes instead.
int capture_block_bytes(int sample_rate, int channels);
constexpr int kRecordMixBlockBytes = 4096;

// Where a plain recording's blocks go (the recording controller).
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // One captured block, `n` bytes (1..CaptureDevice::kWorkBytes) of a working copy
    // the sink may change in place; valid only during the call. Runs on the capture
    // thread; the device already has its buffer back. Must not call capture_close.
    virtual void on_capture_block(std::uint8_t* pcm, int n) = 0;
};

class CaptureDevice {
public:
    // capture_open results fixed by the callers.
    static constexpr int kOpenOk = 0;
    static constexpr int kOpenNoMemory = -1;
    static constexpr int kOpenDeviceFailed = -2;
    // The working copy every block is copied into before processing.
    static constexpr int kWorkBytes = 8192;

    // `backend` nullptr means audio_backend() at each open. The state and ring must
    // outlive this object.
    CaptureDevice(EngineState& state, CaptureRing& ring, AudioBackend* backend = nullptr);
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // The buffer size used by the next capture_open (1..kWorkBytes; default 4096).
    void set_block_bytes(int bytes);
    int block_bytes() const { return block_bytes_; }
    // The plain recording's block path; may be nullptr (blocks are then dropped).
    void set_recording_sink(CaptureSink* sink) { sink_ = sink; }
    // The record-mix noise filter (low-pass then high-pass, set up by the caller);
    // used while noise_filter_on is 1. May be nullptr.
    void set_noise_filter(Ctessup* filter) { noise_filter_ = filter; }
    // Called once on the capture thread when the device fails while open (server
    // gone, device unplugged): no more blocks follow. It must not call capture_close
    // (post to the owner's thread and stop from there, as Stop does).
    void set_error_handler(std::function<void()> on_error) { on_error_ = std::move(on_error); }
    // Starts the live display's thread (added with the display): called by
    // capture_open once the device is open, before capturing starts.
    void set_display_thread_starter(std::function<void()> start) {
        display_thread_starter_ = std::move(start);
    }

    // Opens the selected recording line at the given format (bits must be 16),
    // reallocates the ring for block_bytes(), queues the buffer and starts. An
    // open device is closed first. Returns kOpenOk, kOpenNoMemory, or
    // kOpenDeviceFailed (no backend, format refused, device unavailable); on failure
    // the ring is left as it was.
    int capture_open(int sample_rate, int channels, int bits_per_sample);
    // Stops and closes the device and frees the buffer; nothing when not open. No
    // handler call follows its return. Not from the capture thread.
    void capture_close();

    bool is_open() const { return wave_in_ != nullptr; }
    // True once the device reported a failure during the current open.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    // The completion handler (capture_device_handler.cpp): real-time path.
    void on_notice(WaveInNotice notice, WaveBuffer* buffer);
    void route_block(std::uint8_t* block, int n, bool plain_recording);
    void start_display_thread();

    EngineState& state_;
    CaptureRing& ring_;
    AudioBackend* backend_;
    int block_bytes_ = 4096;
    int channels_ = 0;
    CaptureSink* sink_ = nullptr;
    Ctessup* noise_filter_ = nullptr;
    std::function<void()> on_error_;
    std::function<void()> display_thread_starter_;

    std::unique_ptr<WaveIn> wave_in_;
    std::unique_ptr<std::uint8_t[]> capture_buffer_;  // block_bytes_, lent to the device
    WaveBuffer header_;
    std::unique_ptr<std::uint8_t[]> work_;  // kWorkBytes working copy
    std::atomic<bool> failed_{false};
};

}  // namespace karivo
