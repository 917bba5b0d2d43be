// Recording sources of the sound card: the table listed once at start-up with the
// names the source lists show, and InputLine, a short-lived handle on one source to
// read and set its volume and to make it the line the recording takes.
#pragma once

#include <string>
#include <vector>

namespace karivo {

class Mixer;

struct InputSource {
    std::string name;       // shown name (see input_line_shown_name)
    int source = 0;         // the line's index in the mixer
    int line_channels = 0;  // the line's channel count
};

// Filled once at start-up; never refreshed. Holds at most kMaxInputSources entries.
struct InputSourceTable {
    static constexpr int kMaxInputSources = 255;
    std::vector<InputSource> entries;
};

// The name a source list shows for a mixer line name: "Micro…" → "话筒录音",
// "Aux…" → "辅助设备录音", "Line…" → "线路录音", "Wave…" → "混音录音[播放器播放声音抓起]"
// (case-sensitive prefixes); any other name unchanged.
std::string input_line_shown_name(const std::string& mixer_name);

// Lists the mixer's recording lines into *table in the mixer's order (the first
// 255 when it has more). Returns false, leaving the table empty, when there is no
// audio backend or a line cannot be described; true also with zero lines.
// Runs on the UI thread at start-up.
bool input_sources_load(InputSourceTable* table);
bool input_sources_load(Mixer& mixer, InputSourceTable* table);

// One source of the mixer, opened for one page action (open → read or set →
// destroy). The handle is inert when there is no backend or the source number is
// not a line of the mixer; an inert handle reads -1 and ignores writes. The mixer
// must outlive the handle. UI thread only.
class InputLine {
public:
    explicit InputLine(int source);  // the backend's mixer
    InputLine(Mixer& mixer, int source);
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;

    // Bounds of the volume control; -1 when it is not usable.
    int volume_min() const;
    int volume_max() const;
    // Volume of the line's first channel; -1 when unusable or unreadable.
    int volume_get() const;
    // Sets every channel when the control is usable and min <= value <= max;
    // otherwise does nothing.
    void volume_set(int value);
    // Routes the recording to this source (later captures record it). Returns false
    // for an inert handle or when the mixer refuses.
    bool make_recording_source();

    bool usable() const { return usable_; }
    int source() const { return source_; }
    int line_channels() const { return line_channels_; }
    // The first line whose mixer name begins with "Micro", -1 when none.
    int microphone_source() const { return microphone_source_; }

private:
    void open(Mixer* mixer, int source);

    Mixer* mixer_ = nullptr;  // nullptr when inert
    int source_ = -1;
    bool usable_ = false;
    int volume_min_ = -1;
    int volume_max_ = -1;
    int line_channels_ = 0;
    int microphone_source_ = -1;
};

}  // namespace karivo
