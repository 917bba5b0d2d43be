// karivo-cli transcode FILE: converts one MP3 file into a new output file with the
// configured encoder settings, as the record-mix page's "转录" does.
#include <cstdio>

#include "cli/cmd_mix_runner.h"

namespace karivo::cli {
namespace {

int run_transcode(const CommandArgs& args) {
    MixRequest request;
    ParsedArgs parsed;
    if (int code = parse_mix_options("transcode", args, {}, &request, &parsed)) return code;
    if (request.files.size() != 1) {
        std::fprintf(stderr, "karivo-cli transcode: give exactly one MP3 file\n");
        print_usage();
        return 2;
    }
    request.operation = OP_TRANSCODE;
    request.write_output = true;
    return run_mix_command("transcode", &request);
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(transcode,
                   "transcode FILE [--type mp3|wav|flv|exe|avi] [--vocal-cut HZ,DB]"
                   " [--gain LEFT,RIGHT] [--effects] [--fast]",
                   karivo::cli::run_transcode);
