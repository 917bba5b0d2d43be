/*
 * Writes the program's .desktop launcher into a per-user applications subfolder, and also onto the
 * desktop when a desktop folder exists. It also writes a link entry to the maker's site, but only
 * once. Folders come from XDG_DATA_HOME, HOME and the xdg-user-dir tool; an environment variable
 * that is set but empty counts as unset. place_shortcuts refuses a program lying under the
 * temporary-files folder and requires the menu folder and its launcher to succeed; the desktop
 * copy and the site link do not affect the result.
 */
#include "app/shortcuts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace karivo {

namespace {

constexpr const char* kMenuFolder = "Orlenda多媒体软件";
constexpr const char* kProgramEntry = "VarnoMP3录音混音器.desktop";
constexpr const char* kSiteEntry = "访问Orlenda网站.desktop";

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dirs(const std::string& path) {
    // Starting at 1 skips the leading slash. Each prefix up to a slash, then the whole path, is
    // made in turn, so /a/b makes /a and then /a/b. EEXIST is tolerated, and the final check
    // catches an existing file that is not a folder.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return is_dir(path);
}

// Resolves symbolic links so /tmp and a link to it compare equal.
std::string real_path(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    // When the path cannot be resolved, for example because it does not exist, it is compared as
    // given.
    if (!r) return path;
    std::string out(r);
    std::free(r);
    return out;
}

bool inside(const std::string& path, const std::string& folder) {
    // The trailing slash keeps a sibling such as /tmpx from counting as inside /tmp.
    const std::string f = with_slash(real_path(folder));
    const std::string p = real_path(path);
    return p.compare(0, f.size(), f) == 0;
}

// Desktop entry values escape backslashes; Exec arguments with spaces are quoted.
std::string exec_quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        // Each quote, backtick, dollar or backslash gets two backslashes in front: one for the
        // Exec quoting and one for the value escaping. For example, a$b is written as a, two
        // backslashes, then $b.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        out += c;
    }
    return out + "\"";
}

bool write_entry(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    // An open or write error leaves the stream failed, which shows here after close. A failed
    // chmod is ignored.
    if (!f) return false;
    chmod(path.c_str(), 0755);  // desktops trust executable launchers
    return true;
}

// Path is the executable's folder with its trailing slash. A program path without a slash gives an
// empty Path, since npos + 1 wraps to 0.
std::string program_entry(const std::string& program_path) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=VarnoMP3录音混音器\n"
           "GenericName=录音混音器\n"
           "Comment=录音、录混、多路MP3混音与转换\n"
           "Exec=" +
           exec_quoted(program_path) +
           "\n"
           "Path=" +
           program_path.substr(0, program_path.rfind('/') + 1) +
           "\n"
           "Icon=audio-input-microphone\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;Recorder;\n"
           // Desktops that take launch keys from entries (KDE) bind Ctrl+Shift+R.
           "X-KDE-Shortcuts=Ctrl+Shift+R\n";
}

std::string site_entry() {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Link\n"
               "Name=访问Orlenda网站\n"
               "Icon=web-browser\n"
               "URL=") +
           kMakerSiteUrl + "\n";
}

}  // namespace

std::string shortcut_menu_dir() {
    const std::string data =
        with_slash(env_or("XDG_DATA_HOME", with_slash(env_or("HOME", "/")) + ".local/share"));
    return data + "applications/" + kMenuFolder + "/";
}

std::string shortcut_desktop_dir() {
    std::string dir;
    // Only the first line of the tool's output is read, up to 1023 bytes; when there is no output,
    // dir stays empty.
    if (FILE* p = popen("xdg-user-dir DESKTOP 2>/dev/null", "r")) {
        char buf[1024] = {};
        if (fgets(buf, sizeof buf, p)) dir = buf;
        pclose(p);
    }
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    const std::string home = with_slash(env_or("HOME", "/"));
    // xdg-user-dir answers the home folder itself when no desktop is configured.
    if (dir.empty() || with_slash(dir) == home) dir = home + "Desktop";
    return with_slash(dir);
}

ShortcutResult place_shortcuts(const std::string& program_path) {
    if (inside(program_path, env_or("TMPDIR", "/tmp")) || inside(program_path, "/tmp"))
        return ShortcutResult::kSkippedTemporary;
    const std::string menu = shortcut_menu_dir();
    if (!make_dirs(menu)) return ShortcutResult::kFailed;
    const std::string entry = program_entry(program_path);
    if (!write_entry(menu + kProgramEntry, entry)) return ShortcutResult::kFailed;
    const std::string desktop = shortcut_desktop_dir();
    // A missing desktop folder or a failed desktop write does not change the result.
    if (is_dir(desktop)) write_entry(desktop + kProgramEntry, entry);
    struct stat st {};
    // The site link is written only when no file of that name exists, so an existing link is left
    // untouched.
    if (stat((menu + kSiteEntry).c_str(), &st) != 0) write_entry(menu + kSiteEntry, site_entry());
    return ShortcutResult::kPlaced;
}

}  // namespace karivo
