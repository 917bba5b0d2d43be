/*
 * Builds the start-up list of recording sources and the per-action InputLine handle on the
 * platform Mixer, reached either directly or through the global audio backend. Lines are addressed
 * by their index in the mixer. The table keeps that index next to the shown name. InputLine stores
 * the index and the mixer at open and caches the volume range and the first "Micro" line.
 */
#include "audio/input_lines.h"

#include "platform/audio/audio_backend.h"
#include "platform/audio/mixer.h"

namespace karivo {

namespace {

// rfind anchored at position 0 matches only at the start, so this is a case-sensitive prefix test.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Mixer* backend_mixer() {
    AudioBackend* backend = audio_backend();
    return backend ? &backend->mixer() : nullptr;
}

}  // namespace

std::string input_line_shown_name(const std::string& mixer_name) {
    struct Shown {
        const char* prefix;
        const char* shown;
    };
    static constexpr Shown kShown[] = {
        {"Micro", "话筒录音"},
        {"Aux", "辅助设备录音"},
        {"Line", "线路录音"},
        {"Wave", "混音录音[播放器播放声音抓起]"},
    };
    // Prefixes are tried in table order and the first match wins, so "Microphone" gets the first
    // shown name.
    for (const Shown& s : kShown)
        if (starts_with(mixer_name, s.prefix)) return s.shown;
    return mixer_name;
}

bool input_sources_load(Mixer& mixer, InputSourceTable* table) {
    table->entries.clear();
    const int count = mixer.line_count();
    // A negative count is a mixer failure and returns with the table already cleared above; zero
    // lines gives an empty table and true.
    if (count < 0) return false;
    for (int i = 0; i < count && i < InputSourceTable::kMaxInputSources; ++i) {
        RecordingLine line = mixer.line(i);
        if (line.channels < 1) {  // a line the mixer cannot describe
            // One undescribable line also discards the lines already added, so the table is either
            // complete or empty.
            table->entries.clear();
            return false;
        }
        table->entries.push_back({input_line_shown_name(line.name), i, line.channels});
    }
    return true;
}

bool input_sources_load(InputSourceTable* table) {
    Mixer* mixer = backend_mixer();
    if (!mixer) {
        table->entries.clear();
        return false;
    }
    return input_sources_load(*mixer, table);
}

InputLine::InputLine(int source) { open(backend_mixer(), source); }

InputLine::InputLine(Mixer& mixer, int source) { open(&mixer, source); }

void InputLine::open(Mixer* mixer, int source) {
    // Returning here leaves mixer_ null and every field at its inert default.
    if (!mixer || source < 0 || source >= mixer->line_count()) return;
    mixer_ = mixer;
    source_ = source;
    line_channels_ = mixer->line(source).channels;
    int lo = 0, hi = 0;
    // Only a readable range with lo <= hi makes the volume usable; otherwise line_channels_ and
    // microphone_source_ are still filled, but the volume reads give -1.
    if (mixer->volume_range(source, &lo, &hi) && lo <= hi) {
        usable_ = true;
        volume_min_ = lo;
        volume_max_ = hi;
    }
    for (int i = 0; i < mixer->line_count(); ++i) {
        if (starts_with(mixer->line(i).name, "Micro")) {
            microphone_source_ = i;
            break;
        }
    }
}

int InputLine::volume_min() const { return usable_ ? volume_min_ : -1; }

int InputLine::volume_max() const { return usable_ ? volume_max_ : -1; }

int InputLine::volume_get() const {
    if (!usable_) return -1;
    return mixer_->volume_get(source_);
}

void InputLine::volume_set(int value) {
    // Out-of-range values are ignored, not clamped: volume_max_ + 1 changes nothing.
    if (!usable_ || value < volume_min_ || value > volume_max_) return;
    mixer_->volume_set(source_, value);
}

bool InputLine::make_recording_source() {
    // Only mixer_ is checked, so a line without a usable volume can still be selected.
    if (!mixer_) return false;
    return mixer_->select_recording_line(source_);
}

}  // namespace karivo
