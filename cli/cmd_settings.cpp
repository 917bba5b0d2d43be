// karivo-cli settings: loads orvandi.ini as the program does at start (repairing
// missing or invalid keys in the file) and prints every value.
#include <cstdio>

#include "cli/cli_command.h"
#include "engine/settings.h"
#include "platform/ini.h"

namespace karivo::cli {
namespace {

// Takes no arguments; any extra word prints the usage and exits 2.
int run_settings(const CommandArgs& args) {
    if (!args.args.empty()) {
        print_usage();
        return 2;
    }
    Settings s;
    // load_settings repairs the file, so the printed values are those after repair.
    load_settings(&s);
    // Each line shows the key, its stored number and, where a table exists, the name that number
    // picks by index: output_type 1 prints WAV.
    static const char* const kTypes[] = {"MP3", "WAV", "FLV", "EXE", "AVI"};
    static const char* const kModes[] = {"CBR", "VBR", "ABR"};
    static const char* const kVersions[] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const char* const kMono[] = {"mix both", "left", "right"};
    std::printf("file: %s\n", ini_default_path().c_str());
    std::printf("[%s]\n", kSettingsSection);
    std::printf("%s = %d  (display_mode)\n", kKeyDisplayMode, s.display_mode);
    // The colour is printed as its stored number and then split into red, green and blue.
    std::printf("%s = %d  (ui_colour R %d G %d B %d)\n", kKeyUiColour,
                colour_to_stored(s.ui_colour), colour_red(s.ui_colour), colour_green(s.ui_colour),
                colour_blue(s.ui_colour));
    std::printf("%s = %d  (mp3_mode %s)\n", kKeyMp3Mode, s.mp3_mode, kModes[s.mp3_mode]);
    std::printf("%s = %d  (mp3_vbr_quality)\n", kKeyVbrQuality, s.mp3_vbr_quality);
    std::printf("%s = %d  (mp3_vbr_min_kbps)\n", kKeyVbrMin, s.mp3_vbr_min_kbps);
    std::printf("%s = %d  (mp3_vbr_max_kbps)\n", kKeyVbrMax, s.mp3_vbr_max_kbps);
    std::printf("%s = %d  (mp3_abr_kbps)\n", kKeyAbr, s.mp3_abr_kbps);
    std::printf("%s = %d  (mp3_cbr_kbps)\n", kKeyCbr, s.mp3_cbr_kbps);
    std::printf("%s = %d  (mpeg_version %s)\n", kKeyMpegVersion, s.mpeg_version,
                kVersions[s.mpeg_version]);
    std::printf("%s = %d  (sample_rate Hz)\n", kKeySampleRate, s.sample_rate);
    std::printf("%s = %d  (output_type %s)\n", kKeyOutputType, s.output_type,
                kTypes[s.output_type]);
    std::printf("%s = %d  (save_mode)\n", kKeySaveMode, s.save_mode);
    std::printf("%s = %d  (mp3_method)\n", kKeyMp3Method, s.mp3_method);
    std::printf("%s = %d  (channels)\n", kKeyChannels, s.channels);
    std::printf("%s = %d  (mono_source %s)\n", kKeyMonoSource, s.mono_source, kMono[s.mono_source]);
    // output_dir is the one string value, printed as loaded.
    std::printf("%s = %s  (output_dir)\n", kKeyOutputDir, s.output_dir.c_str());
    return 0;
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(settings, "settings", ::karivo::cli::run_settings);
