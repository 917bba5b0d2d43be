// Chooses the process-wide audio backend: KARIVO_AUDIO or an explicit selection
// names it; unset means the pulse backend when a server answers, else none.
#include "platform/audio/audio_backend.h"

#include <cstdlib>
#include <mutex>

#include "platform/audio/pulse/pulse_backend.h"
#include "platform/audio/virtual/virtual_backend.h"

namespace karivo {

namespace {

struct BackendChoice {
    std::mutex mutex;
    bool selected = false;  // audio_backend_select was called
    std::string name;       // the selected name ("" automatic)
    // Never destroyed at exit: device threads may still run during static
    // destruction, and the process is ending anyway.
    AudioBackend* backend = nullptr;
};

BackendChoice& choice() {
    static BackendChoice* c = new BackendChoice;
    return *c;
}

bool known_name(const std::string& name) {
    return name.empty() || name == "pulse" || name == "virtual";
}

}  // namespace

AudioBackend* audio_backend() {
    BackendChoice& c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.backend) return c.backend;
    std::string name = c.name;
    if (!c.selected) {
        const char* env = std::getenv("KARIVO_AUDIO");
        name = env ? env : "";
    }
    std::unique_ptr<AudioBackend> made;
    if (name == "virtual") {
        made = make_virtual_backend();
    } else if (name == "pulse") {
        made = make_pulse_backend();
    } else if (name.empty()) {
        // Automatic: only a server that answers now counts as a sound card. A
        // failed probe is not remembered, so a server started later is found.
        if (pulse_server_answers()) made = make_pulse_backend();
    }
    c.backend = made.release();
    return c.backend;
}

bool audio_backend_select(const std::string& name) {
    if (!known_name(name)) return false;
    BackendChoice& c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.selected = true;
    c.name = name;
    delete c.backend;
    c.backend = nullptr;
    return true;
}

}  // namespace karivo
