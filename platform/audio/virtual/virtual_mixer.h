// Recording lines of the virtual device. Volumes are stored and read back; they
// do not scale the captured signal, so recordings of a known input stay exact.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/mixer.h"

namespace karivo {

class VirtualMixer : public Mixer {
public:
    static constexpr int kVolumeMin = 0;
    static constexpr int kVolumeMax = 65535;
    static constexpr int kVolumeInitial = 49152;
    static constexpr int kLineChannels = 2;

    explicit VirtualMixer(std::vector<std::string> names);

    int line_count() const override;
    RecordingLine line(int index) const override;
    bool volume_range(int index, int* min_out, int* max_out) const override;
    int volume_get(int index) const override;
    bool volume_set(int index, int value) override;
    bool select_recording_line(int index) override;
    int selected_line() const override;

private:
    bool valid(int index) const { return index >= 0 && index < int(names_.size()); }

    mutable std::mutex mutex_;
    std::vector<std::string> names_;
    std::vector<int> volumes_;
    int selected_ = 0;
};

}  // namespace karivo
