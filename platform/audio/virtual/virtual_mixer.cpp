/*
 * Keeps a fixed list of named recording lines, a stored volume for each and one selected line.
 * Volumes and the selection are guarded by a mutex, while names and volume ranges are fixed at
 * construction.
 */
#include "platform/audio/virtual/virtual_mixer.h"

namespace karivo {

VirtualMixer::VirtualMixer(std::vector<std::string> names)
    : names_(std::move(names)), volumes_(names_.size(), kVolumeInitial) {}

int VirtualMixer::line_count() const { return int(names_.size()); }

RecordingLine VirtualMixer::line(int index) const {
    if (!valid(index)) return {};
    return {names_[index], kLineChannels};
}

bool VirtualMixer::volume_range(int index, int* min_out, int* max_out) const {
    if (!valid(index)) return false;
    if (min_out) *min_out = kVolumeMin;
    if (max_out) *max_out = kVolumeMax;
    return true;
}

int VirtualMixer::volume_get(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index outside the line list reads as -1.
    return valid(index) ? volumes_[index] : -1;
}

bool VirtualMixer::volume_set(int index, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Values out of range are refused, not clamped, so a stored volume always stays within
    // kVolumeMin..kVolumeMax.
    if (!valid(index) || value < kVolumeMin || value > kVolumeMax) return false;
    volumes_[index] = value;
    return true;
}

bool VirtualMixer::select_recording_line(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid(index)) return false;
    selected_ = index;
    return true;
}

int VirtualMixer::selected_line() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selected_;
}

}  // namespace karivo
