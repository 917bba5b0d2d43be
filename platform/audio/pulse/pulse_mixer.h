// Recording lines of a PulseAudio server: every source, one line per port for
// sources that have ports (named by the port's description, e.g. "Microphone",
// "Line In"), other sources by their description, and each sink's monitor as
// "Wave Out Mix (<sink description>)". Volume is the source volume, 0..65536 (100 %).
// Selecting a line only affects this program's capture streams.
//
// Calls may come from any thread; each one talks to the server (a few ms) and
// gives up after two seconds when the server does not answer.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/pulse/pulse_selection.h"

namespace karivo {

struct PulseLine {
    std::string name;  // what the mixer shows
    PulseLineAddress address;
    int channels = 0;
};

class PulseMixer : public Mixer {
public:
    static constexpr int kVolumeMin = 0;
    static constexpr int kVolumeMax = int(PA_VOLUME_NORM);

    explicit PulseMixer(PulseSelection& selection) : selection_(selection) {}

    // Asks the server for the current lines (an empty list when it does not answer).
    int line_count() const override;
    // From the list that the last line_count() read.
    RecordingLine line(int index) const override;
    bool volume_range(int index, int* min_out, int* max_out) const override;
    int volume_get(int index) const override;
    bool volume_set(int index, int value) override;
    bool select_recording_line(int index) override;
    // The chosen line's index, or the server's default source when none was
    // chosen; -1 when neither is listed.
    int selected_line() const override;

private:
    // With mutex_ held: a working connection (reconnecting if needed), or nullptr.
    PulseConnection* connection() const;
    bool line_at(int index, PulseLine* out) const;

    PulseSelection& selection_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<PulseConnection> conn_;
    mutable std::vector<PulseLine> lines_;
};

// Lines of the server behind `conn` (lock not held); false when it does not answer.
bool pulse_list_lines(PulseConnection& conn, std::vector<PulseLine>* lines);
// Number of sinks of the server; -1 when it does not answer.
int pulse_count_sinks(PulseConnection& conn);

}  // namespace karivo
