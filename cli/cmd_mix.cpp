// karivo-cli mix FILE...: plays up to five MP3 files mixed together, or records the
// mix into a new output file with --record (the multi-mix page's "播放" and "混音").
#include <cstdio>

#include "cli/cmd_mix_runner.h"

namespace karivo::cli {
namespace {

int run_mix(const CommandArgs& args) {
    MixRequest request;
    ParsedArgs parsed;
    if (int code = parse_mix_options("mix", args, {"--record"}, &request, &parsed)) return code;
    if (request.files.empty()) {
        std::fprintf(stderr, "karivo-cli mix: give one to five MP3 files\n");
        print_usage();
        return 2;
    }
    request.operation = OP_MULTIMIX;
    request.write_output = parsed.has("--record");
    return run_mix_command("mix", &request);
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(mix, "mix FILE... [--record] [--type mp3|wav|flv|exe|avi] [--effects] [--fast]",
                   karivo::cli::run_mix);
