#include "app/startup_hooks.h"

namespace karivo {

// Binding of the outside libraries and of the capture ring and output manager.
// This is the one place that wires them into start-up and exit: each hook is
// filled as soon as its part (output/plasko_binding.h, output/encova_binding.h,
// engine/fonwell_binding.h, the lyrics binding, the capture ring, the output file
// manager page) is part of the build; until then the step is skipped.
StartupHooks program_startup_hooks() {
    StartupHooks hooks;
    return hooks;
}

}  // namespace karivo
