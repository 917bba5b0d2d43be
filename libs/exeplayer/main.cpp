// karivo-exeplayer: plays the recording packed behind it in its own file.
//   karivo-exeplayer [FILE]   (FILE defaults to the running program itself)
// Exit codes: 0 played, 1 usage, 2 damaged or empty recording, 3 no usable audio device.
#include <cstdio>
#include <string>

#include "exe_playback.h"
#include "output/exe_reader.h"

int main(int argc, char** argv) {
    // More than one argument is a usage error, exit 1.
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
        return 1;
    }
    // Without an argument the program reads its own file through /proc/self/exe, while messages
    // show argv[0].
    const std::string path = argc == 2 ? argv[1] : "/proc/self/exe";
    const std::string shown = argc == 2 ? argv[1] : argv[0];
    karivo::ExeImage image;
    const karivo::ExeReadResult read = karivo::exe_read_image(path, &image);
    if (read != karivo::ExeReadResult::kOk) {
        std::fprintf(stderr, "%s: %s\n", shown.c_str(), karivo::exe_read_result_text(read));
        return 2;
    }
    // A finished recording's header gives the length; otherwise the frames are counted.
    const double length_s = image.finished ? static_cast<double>(image.header.duration_s)
                                           : karivo::exe_mp3_duration_s(image.mp3);
    const int whole = static_cast<int>(length_s);
    // Minutes and seconds come from whole seconds, so 125 s prints 2:05.
    std::printf("%s: %d:%02d (%d s, %d Hz, %d channel%s)%s\n", shown.c_str(), whole / 60,
                whole % 60, whole, image.header.sample_rate, image.header.channels,
                image.header.channels == 1 ? "" : "s",
                image.finished ? "" : " - the recording was not finished");
    // Flushed so the line appears before playback blocks.
    std::fflush(stdout);
    karivo::ExePlayStats stats;
    switch (karivo::exe_play_mp3(image.mp3, &stats)) {
        case karivo::ExePlayResult::kOk:
            return 0;
        case karivo::ExePlayResult::kNoFrames:
            std::fprintf(stderr, "%s: the recording holds no playable audio\n", shown.c_str());
            return 2;
        case karivo::ExePlayResult::kNoDevice:
            std::fprintf(stderr, "%s: no sound device could be opened\n", shown.c_str());
            return 3;
        // kDeviceError and any other result end with exit 3.
        default:
            std::fprintf(stderr, "%s: the sound device failed while playing\n", shown.c_str());
            return 3;
    }
}
