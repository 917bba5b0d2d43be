// The virtual devices' clock: audio time mapped to wall time through the speed
// factor (1 real time, 50 fifty times faster, 0 no pacing).
#pragma once

#include <chrono>
#include <cstdint>

namespace karivo {

class VirtualClock {
public:
    using Clock = std::chrono::steady_clock;

    VirtualClock(double bytes_per_second, double speed)
        : bytes_per_second_(bytes_per_second), speed_(speed) {}

    bool paced() const { return speed_ > 0; }

    // Wall time that `bytes` of audio take at this speed (zero when not paced).
    Clock::duration wall_time_of(std::uint64_t bytes) const {
        if (!paced()) return Clock::duration::zero();
        double seconds = double(bytes) / (bytes_per_second_ * speed_);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Audio seconds that `bytes` represent.
    double audio_seconds_of(std::uint64_t bytes) const { return double(bytes) / bytes_per_second_; }

private:
    double bytes_per_second_;
    double speed_;
};

}  // namespace karivo
