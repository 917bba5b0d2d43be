// Playback device interface.
#pragma once

#include <functional>

#include "platform/audio/audio_types.h"

namespace karivo {

enum class WaveOutNotice {
    kInvalid = 0,
    kDone,   // the buffer was played (or dropped by reset/close) and is the owner's again
    kError,  // the device or server failed; every queued buffer is returned with kDone
             // before or after this notice, and later writes fail with kDeviceError
};

// Runs on the backend's driver thread; buffer is nullptr for kError.
using WaveOutHandler = std::function<void(WaveOutNotice notice, WaveBuffer* buffer)>;

class WaveOut {
public:
    virtual ~WaveOut() = default;

    virtual AudioResult open(const PcmFormat& format, WaveOutHandler handler) = 0;
    // Queues buffer_bytes of data for playing and returns at once; the buffer comes
    // back through the handler. Fails with kDeviceError once the device has failed.
    virtual AudioResult write(WaveBuffer* buffer) = 0;
    // Drops what is queued; every queued buffer comes back with kDone.
    virtual AudioResult reset() = 0;
    // Waits until queued buffers are played (or the device failed), then closes.
    virtual void close() = 0;
};

}  // namespace karivo
