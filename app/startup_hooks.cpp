#include "app/startup_hooks.h"

#include "audio/capture_ring.h"
#include "output/plasko_binding.h"
#include "platform/prompt.h"

namespace karivo {

ProgramLibraries& program_libraries() {
    static ProgramLibraries libraries;
    return libraries;
}

// The one place that wires the outside libraries, the capture ring and the output
// file manager into start-up and exit. Hooks left empty here are skipped: the
// lyrics library (bind_lyrano, zorvgc_begin), the output file manager and the
// shared work buffer are wired here once those parts join the program.
StartupHooks program_startup_hooks(CaptureRing* capture_ring) {
    StartupHooks hooks;
    hooks.capture_ring_clear = [capture_ring] { capture_ring->clear(); };
    hooks.capture_ring_free = [capture_ring] { capture_ring->release(); };
    hooks.bind_plasko = [] {
        std::string message;
        if (plasko_bind(&message) == 0) return true;
        message_box(message, "VarnoMP3录音混音器", PromptButtons::kOk, PromptIcon::kError);
        return false;
    };
    // Both show their own numbered message on failure.
    hooks.bind_encova = [] { return encova_bind(program_libraries().encova) == 0; };
    hooks.bind_fonwell = [] { return fonwell_bind(program_libraries().fonwell) == 0; };
    hooks.zorvmix_begin = [] {
        const FonwellApi& fonwell = program_libraries().fonwell;
        if (fonwell.bound() && fonwell.zorvmix_begin) fonwell.zorvmix_begin();
    };
    return hooks;
}

}  // namespace karivo
