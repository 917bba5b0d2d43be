// karivo-cli info FILE: describes an MP3 file as the pages do (every field of the file
// description and the play time), one "name: value" line each.
#include <cstdio>
#include <string>

#include "cli/cli_command.h"
#include "mp3/mp3_analysis.h"

namespace karivo::cli {
namespace {

int run_info(const CommandArgs& args) {
    if (args.args.size() != 1) {
        print_usage();
        return 2;
    }
    const std::string& path = args.args[0];
    Mp3FileInfo info{};
    const int rc = mp3_get_file_info(path.c_str(), &info);
    if (rc != 0) {
        if (rc == -1)
            std::fprintf(stderr, "打开文件%s失败\n", path.c_str());
        else if (rc == -2)
            std::fprintf(stderr, "不是MP3类型文件\n");
        else
            std::fprintf(stderr, "分析MP3文件错误\n");
        return 1;
    }
    std::printf("bitrate_kbps: %d\n", info.bitrate_kbps);
    std::printf("frame_bytes: %d\n", info.frame_bytes);
    std::printf("sample_rate: %d\n", info.sample_rate);
    std::printf("channels: %d\n", info.channels);
    std::printf("channel_mode: %d\n", info.channel_mode);
    std::printf("file_bytes: %d\n", info.file_bytes);
    std::printf("modified: %s\n", info.modified);
    std::printf("copyright: %d\n", info.copyright);
    std::printf("original: %d\n", info.original);
    std::printf("vbr_tag: %d\n", info.vbr_tag);
    std::printf("samples_per_frame: %d\n", info.samples_per_frame);
    std::printf("vbr_frames: %d\n", info.vbr_frames);
    // Without a VBR header or a bit rate (free format) the play time is unknown.
    const std::int32_t seconds = mp3_play_time_s(info, -1);
    if (seconds >= 0)
        std::printf("play_time_s: %d\n", seconds);
    else
        std::printf("play_time_s: unknown\n");
    return 0;
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(info, "info FILE", ::karivo::cli::run_info);
