#include "platform/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace karivo {

namespace {

std::string with_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Creates every missing folder of path; true when it exists afterwards.
bool make_dirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string program_dir() {
    const char* home = std::getenv("KARIVO_HOME");
    std::string dir = home && *home ? with_slash(home) : executable_dir();
    if (access(dir.c_str(), W_OK) == 0) return dir;
    if (home && *home && make_dirs(dir)) return dir;
    // The program's own folder is read-only (installed system-wide): keep the
    // settings and outputs in the user's configuration folder instead.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && *xdg) {
        config = with_slash(xdg);
    } else {
        const char* user_home = std::getenv("HOME");
        config = with_slash(user_home && *user_home ? user_home : "/tmp") + ".config/";
    }
    std::string fallback = config + "karivo/";
    make_dirs(fallback);
    return fallback;
}

}  // namespace karivo
