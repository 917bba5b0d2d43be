#include "mp3/mp3_stream_mp3sd.h"

namespace karivo {

// The Mp3Sd decoder has not joined the build yet: no handle can be opened, so an
// MPEG-2 or MPEG 2.5 track is skipped at its set-up like a file that fails its check.
Mp3SdHandle* mp3_stream_mp3sd_open() { return nullptr; }

void mp3_stream_mp3sd_close(Mp3SdHandle*) {}

int mp3sd_decode_run(Mp3SdHandle*, const std::uint8_t*, int, std::uint8_t*, int,
                     const std::atomic<std::uint8_t>*) {
    return 0;
}

}  // namespace karivo
