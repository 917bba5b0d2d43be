// Decoding a whole MPEG audio file with the slot decoder: skips an ID3v2 tag, finds the
// first frame with the first-frame search (a header confirmed by two more at equal
// spacing), cuts frames by the frame-length rule (resynchronising on damage) and hands
// them to a slot one by one. Used by `karivo-cli decode --decoder slot|auto` and tests.
// Runs on the caller's thread; the slot decoder's own lock serialises it with others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mp3/mpa_slot.h"

namespace karivo {

// Receives the decoded PCM. begin() is called once, before the first write().
class MpaPcmSink {
public:
    virtual ~MpaPcmSink() = default;
    // The stream's format. Return false to stop decoding.
    virtual bool begin(int sample_rate_hz, int channels) = 0;
    // Interleaved 16-bit samples in machine order; `bytes` is a multiple of 2 * channels.
    // Return false to stop decoding.
    virtual bool write(const std::uint8_t* pcm, std::size_t bytes) = 0;
};

enum class MpaFileResult : int {
    kInvalid = 0,
    kOk = 1,
    kCannotOpen = 2,   // the file cannot be read
    kNoFrame = 3,      // no confirmed frame header
    kOpenFailed = 4,   // the slot could not be opened (invalid first header, no memory)
    kSinkStopped = 5,  // the sink asked to stop
};

struct MpaFileStats {
    int first_frame_offset = -1;  // bytes from the file start
    int version = 0;              // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
    int layer = 0;
    int sample_rate_hz = 0;
    int channels = 0;
    int frames_decoded = 0;  // frames whose PCM reached the sink
    int frames_skipped = 0;  // frames rejected by the decoder or too long for an entry
    std::int64_t pcm_bytes = 0;
};

// Position of the first frame header in bytes[0..length): a valid header (sync, version,
// layer, bit rate and sample rate usable) followed, by the frame-length rule, by two more
// headers of the same stream (or by the end of the data for a stream of one or two
// frames). Only the first MiB is searched. Returns -1 when there is none.
long mpa_find_first_frame(const std::uint8_t* bytes, std::size_t length);

// Size of an ID3v2 tag at the start of bytes (10-byte header + sync-safe size, plus the
// footer when flagged), or 0 when there is none or it is longer than the data.
std::size_t mpa_id3v2_bytes(const std::uint8_t* bytes, std::size_t length);

// Decodes bytes[0..length) on `slot` of `decoder` (reset, opened, released here).
MpaFileResult mpa_decode_bytes(const std::uint8_t* bytes, std::size_t length,
                               MpaSlotDecoder& decoder, int slot, MpaPcmSink& sink,
                               MpaFileStats* stats = nullptr);

// Reads the file at `path` and decodes it with a private decoder (slot 0).
MpaFileResult mpa_decode_file(const std::string& path, MpaPcmSink& sink,
                              MpaFileStats* stats = nullptr);

// Short English text of a result, for command-line errors.
const char* mpa_file_result_text(MpaFileResult result);

}  // namespace karivo
