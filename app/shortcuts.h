// Desktop and menu entries the program places at every start, as freedesktop
// .desktop files: one on the desktop, one in the applications folder's
// "Orlenda多媒体软件" subfolder, and a link to the maker's site there.
#pragma once

#include <string>

namespace karivo {

inline constexpr const char* kMakerSiteUrl = "https://www.orlenda.example/";
inline constexpr const char* kMakerMailUrl = "mailto:support@orlenda.example";

enum class ShortcutResult {
    kInvalid = 0,
    kPlaced,
    kSkippedTemporary,  // the program runs from the temporary-files folder
    kFailed,            // the applications folder could not be made
};

// Where the entries go: $XDG_DATA_HOME/applications/Orlenda多媒体软件/ (HOME's
// .local/share when unset), and the desktop folder (xdg-user-dir DESKTOP, else
// ~/Desktop) when it exists.
std::string shortcut_menu_dir();
std::string shortcut_desktop_dir();

// Places the entries for the program at program_path (the executable), overwriting
// the program's own entries and writing the site link only when it is missing.
// Nothing is placed when program_path lies in the temporary-files folder ($TMPDIR,
// else /tmp). UI thread at start-up.
ShortcutResult place_shortcuts(const std::string& program_path);

}  // namespace karivo
