// karivo-cli play FILE: plays one MP3 file through the mix engine, as the record-mix
// page's "播放" does (gains, vocal cut and effects apply; nothing is written).
#include <cstdio>

#include "cli/cmd_mix_runner.h"

namespace karivo::cli {
namespace {

int run_play(const CommandArgs& args) {
    MixRequest request;
    ParsedArgs parsed;
    if (int code = parse_mix_options("play", args, {}, &request, &parsed)) return code;
    if (request.files.size() != 1) {
        std::fprintf(stderr, "karivo-cli play: give exactly one MP3 file\n");
        print_usage();
        return 2;
    }
    request.operation = OP_PLAY;
    request.write_output = false;
    return run_mix_command("play", &request);
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(play, "play FILE [--vocal-cut HZ,DB] [--gain LEFT,RIGHT] [--effects] [--fast]",
                   karivo::cli::run_play);
