// What the recording controller needs from the capture side: open the device for
// the output format with a sink that receives every captured block of the plain
// recording, close it, and push blocks into the capture ring that the live display
// reads. recording_capture_device.h adapts the audio layer's capture device; tests
// may drive the controller with their own implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

// Called on the capture thread.
class RecordingBlockSink {
public:
    virtual ~RecordingBlockSink() = default;
    // A private copy of one captured block (n <= 8192), processed in place.
    virtual void on_capture_block(std::uint8_t* block, std::size_t n) = 0;
    // The device failed; no more blocks follow. Must not close the device.
    virtual void on_capture_error() = 0;
};

class RecordingCapture {
public:
    virtual ~RecordingCapture() = default;
    // Opens and starts capturing blocks of block_bytes for the sink. Returns 0, -1
    // when a buffer could not be allocated, -2 when the device could not be opened.
    // UI thread.
    virtual int open(int sample_rate, int channels, int block_bytes, RecordingBlockSink* sink) = 0;
    // Stops and closes; after it returns the sink gets nothing more. Does nothing
    // when closed. UI thread.
    virtual void close() = 0;
    // Puts a block into the capture ring for the live display. Capture thread.
    virtual void ring_push(const std::uint8_t* block, std::size_t n) = 0;
};

}  // namespace karivo
