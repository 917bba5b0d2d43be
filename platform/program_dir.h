// Where the program keeps its files.
#pragma once

#include <string>

namespace karivo {

// The executable's folder, or KARIVO_HOME when set, always ending with '/'. When
// that folder is not writable, $XDG_CONFIG_HOME/karivo/ (created on demand).
std::string program_dir();

// The folder holding the executable itself, ending with '/' (where the shared
// libraries are loaded from), whatever KARIVO_HOME says.
std::string executable_dir();

}  // namespace karivo
