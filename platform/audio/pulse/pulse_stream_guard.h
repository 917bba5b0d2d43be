// Shared rules of the pulse devices: time limits and the stall watchdog.
#pragma once

#include <chrono>

namespace karivo {

// How long opening a device may take before it counts as unavailable.
constexpr std::chrono::milliseconds kPulseOpenTimeout{2000};
// A running stream that makes no progress for this long counts as failed, so a
// server that hangs (rather than dies) is still noticed. A dead server or a
// removed device is reported at once through the stream's and context's state;
// this limit only covers a server that stops answering. It must stay above the
// longest pause a healthy server makes: a null sink that was idle may wait up to
// two seconds before it first consumes a new stream's data.
constexpr std::chrono::milliseconds kPulseStallLimit{5000};
// Latency asked of playback streams: the queue above paces on it.
constexpr int kPulsePlaybackLatencyMs = 60;
// Fragment size asked of capture streams.
constexpr int kPulseCaptureFragmentMs = 20;

}  // namespace karivo
