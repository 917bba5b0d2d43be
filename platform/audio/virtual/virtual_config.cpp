/*
 * Turns the environment into virtual device settings. An unset variable reads as empty text,
 * numbers must be the whole text and lie from 0 to 1e9, and lists are split on commas with blanks
 * trimmed. Anything that does not parse is ignored, so the defaults stay.
 */
#include "platform/audio/virtual/virtual_config.h"

#include <cstdlib>

namespace karivo {

namespace {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Parses a non-negative number; returns false for anything else.
bool parse_non_negative(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod must use up the whole text, so "2s" is rejected; the negated comparison also rejects
    // NaN.
    if (!end || *end != '\0' || !(v >= 0) || v > 1e9) return false;
    *out = v;
    return true;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : text) {
        if (ch == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The last part is always added, so "a," gives "a" and an empty part, and empty text gives one
    // empty part.
    parts.push_back(cur);
    // Trim blanks around each part.
    for (std::string& p : parts) {
        size_t b = p.find_first_not_of(" \t");
        size_t e = p.find_last_not_of(" \t");
        // A part made only of blanks becomes empty.
        p = b == std::string::npos ? std::string() : p.substr(b, e - b + 1);
    }
    return parts;
}

}  // namespace

VirtualConfig virtual_config_from_env() {
    VirtualConfig c;
    c.input_wav = env_text("KARIVO_VIRTUAL_INPUT");
    c.output_wav = env_text("KARIVO_VIRTUAL_OUTPUT");
    double speed = 1.0;
    // A missing or malformed speed keeps 1.0; 0 is accepted and turns pacing off.
    if (parse_non_negative(env_text("KARIVO_VIRTUAL_SPEED"), &speed)) c.speed = speed;
    for (const std::string& item : split_commas(env_text("KARIVO_VIRTUAL_FAIL"))) {
        double seconds = 0;
        if (item == "open-in") {
            c.input_open_fails = true;
        } else if (item == "open-out") {
            c.output_open_fails = true;
        } else if (item.rfind("in:", 0) == 0 && parse_non_negative(item.substr(3), &seconds)) {
            c.input_fail_after_s = seconds;
        } else if (item.rfind("out:", 0) == 0 && parse_non_negative(item.substr(4), &seconds)) {
            c.output_fail_after_s = seconds;
        }
    }
    return c;
}

std::vector<std::string> virtual_line_names_from_env() {
    std::vector<std::string> names;
    const char* env = std::getenv("KARIVO_VIRTUAL_LINES");
    if (env && *env) {
        for (const std::string& n : split_commas(env))
            if (!n.empty()) names.push_back(n);
    }
    // Empty items were skipped, so an unset, empty or all-comma variable gives the four default
    // names.
    if (names.empty()) names = {"Microphone", "Line In", "CD Audio", "Wave Out Mix"};
    return names;
}

}  // namespace karivo
