// FLV audio tags for the temporary file of an FLV output: the 9-byte header, one tag per
// encoder output block, and the closing previous-tag size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

constexpr int kFlvHeaderBytes = 9;
constexpr int kFlvTagHeaderBytes = 11;

// State of one FLV temporary file. Owned by the output writer.
struct FlvWriter {
    int fd = -1;
    int channels = 2;
    int sample_rate = 44100;
    std::uint32_t prev_tag_size = 0;  // written in front of the next tag
    std::int64_t end_offset = 0;      // end of the last whole tag
};

// The audio flags byte: MP3, 16 bit, the rate code (3 for 44100, 2 for 22050, 1 for 11025,
// 0 otherwise) and 1 for more than one channel.
std::uint8_t flv_audio_flags(int channels, int sample_rate);

// Milliseconds of `pcm_bytes_before` bytes of 16-bit PCM: bytes × 500 / (channels × rate),
// computed without overflow.
std::uint32_t flv_timestamp_ms(std::uint64_t pcm_bytes_before, int channels, int sample_rate);

// Writes the header (audio only) at the start of `fd` and resets the previous tag size.
// Returns false when it could not be written.
bool flv_write_header(FlvWriter* w, int fd, int channels, int sample_rate);

enum class FlvWriteResult {
    kInvalid = 0,
    kWritten,
    kSkipped,  // empty block or not starting with a frame sync byte
    kFailed,   // the tag could not be written; the file ends after the last whole tag
};

// Writes the previous tag size and one audio tag holding `block` (length bytes), stamped
// with the time of pcm_bytes_before. Writer thread; does not allocate.
FlvWriteResult flv_write_audio(FlvWriter* w, const std::uint8_t* block, std::size_t length,
                               std::uint64_t pcm_bytes_before);

// Writes the size of the last tag behind it, so that the file's last tag is complete.
// Returns false when it could not be written.
bool flv_write_trailer(FlvWriter* w);

}  // namespace karivo
