// karivo-cli: the program's engine for terminals, scripts and tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli_command.h"
#include "platform/audio/audio_backend.h"

namespace karivo::cli {

namespace {

// A function-local static, so registrations from other files' static initialisers find the vector
// constructed whatever the initialisation order.
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}

}  // namespace

// Returns true so a command file can call it from a namespace-scope initialiser, as record-mix
// does; usage lists commands in registration order.
bool register_command(const Command& command) {
    registry().push_back(command);
    return true;
}

const std::vector<Command>& commands() { return registry(); }

void print_usage() {
    std::fprintf(stderr,
                 "usage: karivo-cli [--home DIR] [--audio virtual|pulse] [--speed N]\n"
                 "                  [--input FILE.wav] [--played FILE.wav] COMMAND ...\n"
                 "commands:\n");
    for (const Command& c : commands()) std::fprintf(stderr, "  %s\n", c.usage);
}

// has finds any occurrence, while value takes the last one, so --type wav --type mp3 means mp3.
bool ParsedArgs::has(const std::string& name) const {
    for (const auto& o : options)
        if (o.first == name) return true;
    return false;
}

std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return fallback;
}

// Valued options take the next word or an inline "=" value; flags take none and reject "=value".
// Only words longer than two characters that start with "--" are options, so a lone "--" is
// positional.
bool parse_command_args(const std::vector<std::string>& args,
                        const std::vector<std::string>& valued,
                        const std::vector<std::string>& flags, ParsedArgs* out,
                        std::string* error) {
    auto in = [](const std::vector<std::string>& list, const std::string& s) {
        for (const auto& x : list)
            if (x == s) return true;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a, value;
            size_t eq = a.find('=');
            bool inline_value = eq != std::string::npos;
            // Only the first "=" splits: --filter=a=b gives the value "a=b".
            if (inline_value) name = a.substr(0, eq), value = a.substr(eq + 1);
            if (in(valued, name)) {
                if (!inline_value) {
                    if (i + 1 >= args.size()) {
                        *error = "option " + name + " needs a value";
                        return false;
                    }
                    // The next word is taken even when it starts with "--", so --type --fast makes
                    // the type "--fast".
                    value = args[++i];
                }
                out->options.emplace_back(name, value);
            } else if (in(flags, name) && !inline_value) {
                out->options.emplace_back(name, "");
            } else {
                *error = "unknown option " + a;
                return false;
            }
        } else {
            out->positional.push_back(a);
        }
    }
    return true;
}

}  // namespace karivo::cli

// Global options come before the command name and are read as option and value pairs until the
// first word not starting with "--".
int main(int argc, char** argv) {
    using namespace karivo::cli;
    CommandArgs cmd;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string opt = argv[i];
        std::string* target = nullptr;
        if (opt == "--home")
            target = &cmd.common.home;
        else if (opt == "--audio")
            target = &cmd.common.audio;
        else if (opt == "--speed")
            target = &cmd.common.speed;
        else if (opt == "--input")
            target = &cmd.common.input_wav;
        else if (opt == "--played")
            target = &cmd.common.played_wav;
        // An unknown global option, or one with no value after it, exits 2 before any command
        // runs.
        if (!target || i + 1 >= argc) {
            std::fprintf(stderr, "karivo-cli: %s %s\n",
                         target ? "missing value for" : "unknown option", opt.c_str());
            print_usage();
            return 2;
        }
        *target = argv[++i];
    }
    if (i >= argc) {
        print_usage();
        return 2;
    }
    const CommonOptions& c = cmd.common;
    // Global options are passed on as environment variables, which later code reads, as record
    // does with KARIVO_VIRTUAL_SPEED.
    if (!c.home.empty()) setenv("KARIVO_HOME", c.home.c_str(), 1);
    if (!c.speed.empty()) setenv("KARIVO_VIRTUAL_SPEED", c.speed.c_str(), 1);
    if (!c.input_wav.empty()) setenv("KARIVO_VIRTUAL_INPUT", c.input_wav.c_str(), 1);
    if (!c.played_wav.empty()) setenv("KARIVO_VIRTUAL_OUTPUT", c.played_wav.c_str(), 1);
    // The backend name is checked here, then both exported and selected directly.
    if (!c.audio.empty()) {
        if (c.audio != "virtual" && c.audio != "pulse") {
            std::fprintf(stderr, "karivo-cli: unknown audio backend %s\n", c.audio.c_str());
            print_usage();
            return 2;
        }
        setenv("KARIVO_AUDIO", c.audio.c_str(), 1);
        karivo::audio_backend_select(c.audio);
    }
    std::string name = argv[i++];
    for (; i < argc; ++i) cmd.args.emplace_back(argv[i]);
    // Commands match by exact name; the first match runs and its return becomes the exit code.
    for (const Command& command : commands())
        if (name == command.name) return command.run(cmd);
    std::fprintf(stderr, "karivo-cli: unknown command %s\n", name.c_str());
    print_usage();
    return 2;
}
