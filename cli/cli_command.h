// karivo-cli commands register themselves here; each command lives in its own
// cmd_<name>.cpp file.
#pragma once

#include <string>
#include <vector>

namespace karivo::cli {

// Options that come before the command.
struct CommonOptions {
    std::string home;        // --home DIR (sets KARIVO_HOME)
    std::string audio;       // --audio virtual|pulse
    std::string speed;       // --speed N (KARIVO_VIRTUAL_SPEED)
    std::string input_wav;   // --input FILE.wav (KARIVO_VIRTUAL_INPUT)
    std::string played_wav;  // --played FILE.wav (KARIVO_VIRTUAL_OUTPUT)
};

// What a command receives: its own arguments, options and files in the order given.
struct CommandArgs {
    CommonOptions common;
    std::vector<std::string> args;
};

// Splits a command's arguments into options (with their values) and positional
// arguments; options may stand before or after the files. `valued` lists the
// options that take a value, `flags` those that do not. Unknown options make it
// return false with the offending option in *error.
struct ParsedArgs {
    std::vector<std::pair<std::string, std::string>> options;  // in order given
    std::vector<std::string> positional;
    bool has(const std::string& name) const;
    std::string value(const std::string& name, const std::string& fallback = "") const;
};
bool parse_command_args(const std::vector<std::string>& args,
                        const std::vector<std::string>& valued,
                        const std::vector<std::string>& flags, ParsedArgs* out, std::string* error);

// Returns the process exit code: 0 success, 1 failure (after printing the error
// text), 2 usage error (after print_usage()).
using CommandFn = int (*)(const CommandArgs& args);

struct Command {
    const char* name;
    const char* usage;  // one line: "info FILE"
    CommandFn run;
};

// Called from static initialisers in the command files.
bool register_command(const Command& command);
const std::vector<Command>& commands();
void print_usage();

}  // namespace karivo::cli

// Place at namespace scope in a command file:
//   KARIVO_CLI_COMMAND(info, "info FILE", run_info);
#define KARIVO_CLI_COMMAND(id, usage, fn)                                           \
    namespace {                                                                     \
    const bool registered_##id = ::karivo::cli::register_command({#id, usage, fn}); \
    }
