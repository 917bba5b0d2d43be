// The recording line chosen through the pulse mixer, read by capture streams when
// they open. Empty source means the server's default source.
#pragma once

#include <mutex>
#include <string>

namespace karivo {

struct PulseLineAddress {
    std::string source;  // source name ("nullmic", "alsa_input.pci-...")
    std::string port;    // port name, empty when the source has none or any will do
};

class PulseSelection {
public:
    void set(const PulseLineAddress& a) {
        std::lock_guard<std::mutex> lock(mutex_);
        address_ = a;
        chosen_ = true;
    }
    // False when no line was chosen (the default source is used).
    bool get(PulseLineAddress* out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (out) *out = address_;
        return chosen_;
    }

private:
    mutable std::mutex mutex_;
    PulseLineAddress address_;
    bool chosen_ = false;
};

}  // namespace karivo
