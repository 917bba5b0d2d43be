// Shared by the mix-engine commands of karivo-cli (play, transcode, record-mix, mix,
// demo): their common options, the run through the engine and the printing of the
// status texts as the pages show them.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/engine_thread_session.h"

namespace karivo::cli {

// Parses the options every mix command takes: --type, --vocal-cut HZ,DB, --gain
// LEFT,RIGHT (slider positions 0..40), --filter LOW,HIGH, --effects, --fast, and
// the command's own flags (`extra_flags`, e.g. --record). Fills request (settings
// loaded from orvandi.ini) and positional. Returns 0, or 2 after printing a usage
// error.
int parse_mix_options(const char* command, const CommandArgs& args,
                      const std::vector<std::string>& extra_flags, MixRequest* request,
                      ParsedArgs* parsed);

// Runs the request, printing the status texts (progress lines overwrite each other
// on a terminal) and, when a file was written, "output: PATH" last. Ctrl-C acts as
// Stop. Returns the exit code: 0 when the operation ran to its end or was stopped,
// 1 on a failure (its text on stderr).
int run_mix_command(const char* command, MixRequest* request);

}  // namespace karivo::cli
