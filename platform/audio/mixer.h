// Recording-line mixer: the inputs the capture side can take, their volume, and
// which of them the capture stream records.
#pragma once

#include <string>

#include "platform/audio/audio_types.h"

namespace karivo {

struct RecordingLine {
    std::string name;  // the mixer's name for the line ("Microphone", "Wave Out Mix", ...)
    int channels = 0;
};

class Mixer {
public:
    virtual ~Mixer() = default;

    virtual int line_count() const = 0;
    // index in 0 .. line_count()-1; the order is stable while the mixer is open.
    virtual RecordingLine line(int index) const = 0;
    // false when the line has no usable volume control.
    virtual bool volume_range(int index, int* min_out, int* max_out) const = 0;
    // Current volume of the line's first channel, -1 when it cannot be read.
    virtual int volume_get(int index) const = 0;
    // Sets every channel of the line; false when the control is unusable.
    virtual bool volume_set(int index, int value) = 0;
    // Makes later WaveIn::open calls record this line. Does not change the user's
    // system-wide default source.
    virtual bool select_recording_line(int index) = 0;
    virtual int selected_line() const = 0;
};

}  // namespace karivo
