// karivo-cli devices: what the audio layer sees: the backend, the number of
// output devices and every recording line with its channels, volume range and
// current volume.
#include <cstdio>

#include "cli/cli_command.h"
#include "platform/audio/audio_backend.h"

namespace karivo::cli {
namespace {

int run_devices(const CommandArgs& args) {
    if (!args.args.empty()) {
        print_usage();
        return 2;
    }
    AudioBackend* backend = audio_backend();
    if (!backend) {
        std::fprintf(stderr,
                     "karivo-cli: no sound card found (no sound server answers; "
                     "--audio virtual uses the virtual device)\n");
        return 1;
    }
    std::printf("backend: %s\n", backend->name());
    std::printf("output devices: %d\n", backend->output_device_count());
    Mixer& mixer = backend->mixer();
    int count = mixer.line_count();
    int selected = mixer.selected_line();
    std::printf("recording lines: %d\n", count);
    for (int i = 0; i < count; ++i) {
        RecordingLine line = mixer.line(i);
        int lo = 0, hi = 0;
        bool has_volume = mixer.volume_range(i, &lo, &hi);
        std::printf("%d: %s, %d channel%s, ", i, line.name.c_str(), line.channels,
                    line.channels == 1 ? "" : "s");
        if (has_volume)
            std::printf("volume %d..%d, current %d", lo, hi, mixer.volume_get(i));
        else
            std::printf("no volume control");
        std::printf("%s\n", i == selected ? " [recording]" : "");
    }
    return 0;
}

}  // namespace

KARIVO_CLI_COMMAND(devices, "devices", run_devices);

}  // namespace karivo::cli
