// INI reading and writing with the private-profile rules: names compare without
// regard to ASCII case, blanks around names and values are ignored, a write
// replaces the value in place or appends the key to its section (the section to
// the file, the file to its folder). Files are small; every call reads the whole
// file and a write replaces it through a temporary file so a crash never leaves
// half a settings file behind.
#include "platform/ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/program_dir.h"

namespace karivo {

namespace {

std::mutex g_ini_mutex;

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80) {
            if (std::tolower(x) != std::tolower(y)) return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

bool read_lines(const std::string& path, std::vector<std::string>* lines) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    return true;
}

// "[name]" → name; false for other lines.
bool section_of(const std::string& line, std::string* name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// "key=value" → key, value; false for lines without '=' and comments.
bool key_of(const std::string& line, std::string* key, std::string* value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    return true;
}

// Finds the value of section/key; false when the file, section or key is missing.
bool lookup(const std::string& path, const std::string& section, const std::string& key,
            std::string* value) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) return false;
    bool in_section = false;
    for (const std::string& line : lines) {
        std::string name, k, v;
        if (section_of(line, &name)) {
            in_section = same_name(name, section);
        } else if (in_section && key_of(line, &k, &v) && same_name(k, key)) {
            if (v.size() >= 2 &&
                ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
                v = v.substr(1, v.size() - 2);
            *value = v;
            return true;
        }
    }
    return false;
}

bool write_all(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool via_tmp = f != nullptr;
    if (!f) f = std::fopen(path.c_str(), "wb");  // folder not writable, file may be
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (via_tmp) {
        if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    return ok;
}

bool put(const std::string& path, const std::string& section, const std::string& key,
         const std::string& text) {
    std::vector<std::string> lines;
    read_lines(path, &lines);  // a missing file starts empty
    int section_line = -1, last_key_line = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::string name, k, v;
        if (section_of(lines[i], &name)) {
            if (section_line >= 0) break;  // past our section
            if (same_name(name, section)) section_line = last_key_line = i;
        } else if (section_line >= 0 && key_of(lines[i], &k, &v)) {
            if (same_name(k, key)) {
                lines[i] = k + "=" + text;  // keep the stored spelling of the key
                return write_all(path, lines);
            }
            last_key_line = i;
        }
    }
    if (section_line < 0) {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + text);
    } else {
        lines.insert(lines.begin() + last_key_line + 1, key + "=" + text);
    }
    return write_all(path, lines);
}

}  // namespace

std::string ini_default_path() { return program_dir() + "orvandi.ini"; }

int ini_get_int_in(const std::string& path, const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(g_ini_mutex);
    std::string v;
    if (!lookup(path, section, key, &v)) return -1;
    // Like the Windows reader: a leading decimal number counts, anything else reads 0.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str()) return 0;
    if (errno == ERANGE || n > 2147483647L || n < -2147483647L - 1)
        return n < 0 ? -2147483647 - 1 : 2147483647;
    return static_cast<int>(n);
}

int ini_get_string_in(const std::string& path, const std::string& section, const std::string& key,
                      char* buffer, std::size_t buffer_size) {
    if (!buffer || buffer_size == 0) return 0;
    std::string v;
    {
        std::lock_guard<std::mutex> lock(g_ini_mutex);
        if (!lookup(path, section, key, &v)) v.clear();
    }
    std::size_t n = std::min<std::size_t>({v.size(), std::size_t{255}, buffer_size - 1});
    std::memcpy(buffer, v.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool ini_put_int_in(const std::string& path, const std::string& section, const std::string& key,
                    int value) {
    return ini_put_string_in(path, section, key, std::to_string(value));
}

bool ini_put_string_in(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& text) {
    std::lock_guard<std::mutex> lock(g_ini_mutex);
    return put(path, section, key, text);
}

int ini_get_int(const std::string& section, const std::string& key) {
    return ini_get_int_in(ini_default_path(), section, key);
}

int ini_get_string(const std::string& section, const std::string& key, char* buffer,
                   std::size_t buffer_size) {
    return ini_get_string_in(ini_default_path(), section, key, buffer, buffer_size);
}

bool ini_put_int(const std::string& section, const std::string& key, int value) {
    return ini_put_int_in(ini_default_path(), section, key, value);
}

bool ini_put_string(const std::string& section, const std::string& key, const std::string& text) {
    return ini_put_string_in(ini_default_path(), section, key, text);
}

}  // namespace karivo
