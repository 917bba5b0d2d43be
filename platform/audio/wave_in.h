// Capture device interface: one open stream from the selected recording line.
#pragma once

#include <functional>

#include "platform/audio/audio_types.h"

namespace karivo {

enum class WaveInNotice {
    kInvalid = 0,
    kData,   // a queued buffer came back; bytes_recorded tells how much it holds
             // (0 when it was returned by reset or close)
    kError,  // the device or server failed; buffer is nullptr; no more kData follows
};

// Runs on the backend's driver thread. It may call add_buffer() from inside; it
// must not call stop/reset/close.
using WaveInHandler = std::function<void(WaveInNotice notice, WaveBuffer* buffer)>;

class WaveIn {
public:
    virtual ~WaveIn() = default;

    // Opens the recording line chosen through Mixer::select_recording_line (the
    // backend's default line when none was chosen). Does not start capturing.
    virtual AudioResult open(const PcmFormat& format, WaveInHandler handler) = 0;
    // Hands a buffer to the device; it comes back through the handler once filled.
    virtual AudioResult add_buffer(WaveBuffer* buffer) = 0;
    virtual AudioResult start() = 0;
    virtual AudioResult stop() = 0;
    // Stops and returns every queued buffer through the handler with 0 bytes.
    virtual AudioResult reset() = 0;
    // Resets if needed and closes. After close() returns no notice is delivered.
    virtual void close() = 0;
};

}  // namespace karivo
