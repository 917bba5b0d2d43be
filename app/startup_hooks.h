// The calls start-up and exit make into the outside libraries and other parts of
// the program. Each hook may be empty, in which case its step is skipped; tests
// pass their own.
#pragma once

#include <functional>

#include "engine/fonwell_binding.h"
#include "output/encova_binding.h"

class QWidget;

namespace karivo {

class CaptureRing;

struct StartupHooks {
    // Bindings, in start-up order; each returns false after showing its own message.
    std::function<bool()> bind_plasko;
    std::function<bool()> bind_encova;
    std::function<bool()> bind_fonwell;
    std::function<bool()> bind_lyrano;
    std::function<void()> capture_ring_clear;  // step 7: empty the 16 slots
    std::function<void()> capture_ring_free;   // exit step 2
    std::function<void()> zorvmix_begin;
    std::function<void()> zorvgc_begin;
    // Makes the output file manager window (request 98), owned by parent.
    std::function<QWidget*(QWidget* parent)> make_output_manager;
    // Frees the shared PCM work buffer at exit, if allocated.
    std::function<void()> free_work_buffer;
};

// The outside libraries the program binds at start-up; they stay loaded for the
// whole run. UI thread for binding; operations read the bound functions.
struct ProgramLibraries {
    EncovaApi encova;
    FonwellApi fonwell;
};
ProgramLibraries& program_libraries();

// The hooks of the installed program: bindings of the libraries that are part of
// this build, and the program's capture ring (owned by the caller, outliving the
// main window).
StartupHooks program_startup_hooks(CaptureRing* capture_ring);

}  // namespace karivo
