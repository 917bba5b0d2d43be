// The splitter's use of the Mp3Sd decoder for MPEG-2 and MPEG 2.5 tracks: one
// handle per track, opened with the track and closed with it, and the decode loop
// over one run of gathered frames.
#pragma once

#include <atomic>
#include <cstdint>

namespace karivo {

struct Mp3SdHandle;

// Opens a handle for one track (full rate, 16 bits, every channel). nullptr when
// the decoder cannot be created.
Mp3SdHandle* mp3_stream_mp3sd_open();
void mp3_stream_mp3sd_close(Mp3SdHandle* handle);

// Feeds `bytes` of whole frames and decodes until every byte is accepted (or
// `running` reads 0), appending the PCM to out (at most capacity bytes). Returns
// the PCM bytes written. No allocation.
int mp3sd_decode_run(Mp3SdHandle* handle, const std::uint8_t* bytes, int length, std::uint8_t* out,
                     int capacity, const std::atomic<std::uint8_t>* running);

}  // namespace karivo
