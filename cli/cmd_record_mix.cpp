// karivo-cli record-mix FILE: plays one MP3 file and records the microphone mixed
// with the music into a new output file (the karaoke recording of the record-mix
// page's "录混").
#include <cstdio>

#include "cli/cmd_mix_runner.h"

namespace karivo::cli {
namespace {

int run_record_mix(const CommandArgs& args) {
    MixRequest request;
    ParsedArgs parsed;
    if (int code = parse_mix_options("record-mix", args, {}, &request, &parsed)) return code;
    if (request.files.size() != 1) {
        std::fprintf(stderr, "karivo-cli record-mix: give exactly one MP3 file\n");
        print_usage();
        return 2;
    }
    request.operation = OP_RECORDMIX;
    request.write_output = true;
    return run_mix_command("record-mix", &request);
}

}  // namespace
}  // namespace karivo::cli

// The command's name has a dash, which KARIVO_CLI_COMMAND cannot spell.
namespace {
const bool registered_record_mix = karivo::cli::register_command(
    {"record-mix",
     "record-mix FILE [--type mp3|wav|flv|exe|avi] [--vocal-cut HZ,DB] [--gain LEFT,RIGHT]"
     " [--filter LOW,HIGH] [--effects] [--fast]",
     karivo::cli::run_record_mix});
}  // namespace
