// The recording controller's capture side over the audio layer's CaptureDevice and
// CaptureRing (the program's single instances, or the CLI's own).
#pragma once

#include "audio/capture_device.h"
#include "audio/capture_ring.h"
#include "engine/recording_capture.h"

namespace karivo {

class RecordingCaptureDevice : public RecordingCapture, private CaptureSink {
public:
    // Borrows the device and the ring; both must outlive this object.
    RecordingCaptureDevice(CaptureDevice* device, CaptureRing* ring);
    ~RecordingCaptureDevice() override;

    // Sets the block size, routes the plain recording's blocks and the device's
    // failure to `sink`, then opens the device for 16-bit PCM. UI thread.
    int open(int sample_rate, int channels, int block_bytes, RecordingBlockSink* sink) override;
    void close() override;
    void ring_push(const std::uint8_t* block, std::size_t n) override;

private:
    void on_capture_block(std::uint8_t* pcm, int n) override;

    CaptureDevice* device_;
    CaptureRing* ring_;
    RecordingBlockSink* sink_ = nullptr;
};

}  // namespace karivo
