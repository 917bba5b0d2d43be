// Random bytes through the stream splitter as the engine feeds a track: framing,
// either decoder (the slot decoder or Mp3Sd), the converter and the end-of-file
// flush. The first input byte picks the decoder, the VBR flag, the read size and
// whether the converter runs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/tessup/tessup.h"
#include "mp3/mp3_stream.h"
#include "mp3/mp3_stream_mp3sd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karivo;
    static MpaSlotDecoder slots;
    static Mp3StreamDecoder decoder(&slots);
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    static Mp3TrackStream stream;
    mp3_stream_reset(&stream);
    Mp3StreamTrack t;
    t.stream = &stream;
    t.vbr = mode & 1;
    t.mpeg_version = (mode & 2) ? 1 : 0;
    t.slot = 5;
    mpa_slot_reset(slots, 5);
    if (t.mpeg_version) t.mp3sd = mp3_stream_mp3sd_open();
    Ctessup converter;
    std::vector<std::uint8_t> conv;
    if (mode & 4) {
        const int units = converter.pcm_init((mode & 8) ? 2.0 : 0.5, 2, 2, 16);
        if (units > 0) {
            converter.pcm_setch((mode & 16) ? 1 : 2);
            converter.pcm_setbit(16);
            conv.resize(static_cast<std::size_t>(units) * 6);
            t.converter = &converter;
            t.conv_buffer = conv.data();
            t.conv_capacity = static_cast<int>(conv.size());
        }
    }
    const int reads[] = {176, 384, 768, 4096};
    const int read = reads[(mode >> 5) & 3];
    for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(read)) {
        const int n = static_cast<int>(size - at < std::size_t(read) ? size - at : read);
        decoder.mp3_stream_decode(data + at, n, t);
    }
    decoder.mp3_stream_flush(t);
    if (t.mp3sd) mp3_stream_mp3sd_close(t.mp3sd);
    mpa_slot_release(slots, 5);
    return 0;
}
