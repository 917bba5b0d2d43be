/*
 * Adapts the audio layer's capture device to the recording controller. open routes the device's
 * recording blocks and its failure callback to the given sink before opening, and undoes that
 * routing when the open fails. sink_ doubles as the open flag: close and the block callback act
 * only while it is set. ring_push forwards each block to the shared capture ring.
 */
#include "engine/recording_capture_device.h"

namespace karivo {

RecordingCaptureDevice::RecordingCaptureDevice(CaptureDevice* device, CaptureRing* ring)
    : device_(device), ring_(ring) {}

RecordingCaptureDevice::~RecordingCaptureDevice() { close(); }

int RecordingCaptureDevice::open(int sample_rate, int channels, int block_bytes,
                                 RecordingBlockSink* sink) {
    sink_ = sink;
    device_->set_block_bytes(block_bytes);
    device_->set_recording_sink(this);
    // The handler reads sink_ when it fires, so a failure reported after close has cleared sink_
    // reaches no one.
    device_->set_error_handler([this] {
        if (sink_) sink_->on_capture_error();
    });
    int result = device_->capture_open(sample_rate, channels, 16);
    // On failure the routing is undone and sink_ cleared, so a later close or the destructor
    // returns at once instead of closing a device that never opened.
    if (result != CaptureDevice::kOpenOk) {
        device_->set_recording_sink(nullptr);
        device_->set_error_handler(nullptr);
        sink_ = nullptr;
    }
    return result;
}

void RecordingCaptureDevice::close() {
    // A null sink_ means closed, which makes a repeated close, or the destructor after close, do
    // nothing.
    if (!sink_) return;
    device_->capture_close();
    device_->set_recording_sink(nullptr);
    device_->set_error_handler(nullptr);
    sink_ = nullptr;
}

void RecordingCaptureDevice::ring_push(const std::uint8_t* block, std::size_t n) {
    ring_->push(block, static_cast<int>(n));
}

void RecordingCaptureDevice::on_capture_block(std::uint8_t* pcm, int n) {
    // Empty blocks are dropped, and so are blocks that arrive after close has cleared sink_.
    if (sink_ && n > 0) sink_->on_capture_block(pcm, static_cast<std::size_t>(n));
}

}  // namespace karivo
