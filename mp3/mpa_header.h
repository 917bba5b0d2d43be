// MPEG audio frame headers as the slot decoder reads them: the header record, the
// header parser and the frame-length rule. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

// Last-error codes of the slot decoder (kept beside its -1/0 results).
enum MpaLastError : int {
    MPA_ERROR_NONE = 0,
    MPA_ERROR_NO_SYNC = 3,      // no sync word where a header was expected
    MPA_ERROR_BAD_HEADER = 4,   // invalid header, or an unusable "Xing" header
    MPA_ERROR_SHORT_FRAME = 5,  // fewer bytes than the header's frame length
};

// One frame header with the frame geometry of mpa_frame_setup (all 32-bit integers).
struct MpaHeader {
    int version = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
    int layer = 0;    // 1, 2 or 3
    int crc_present = 0;
    int bitrate_index = 0;
    int samplerate_index = 0;
    int padding = 0;
    int private_bit = 0;
    int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    int channels = 0;     // 1 for single channel, else 2
    int bits = 16;        // bits per output sample
    int sample_rate = 0;  // Hz
    int bit_rate = 0;     // bits per second; 0 when a VBR header was found
    int vbr_frames = 0;
    int vbr_bytes = 0;
    int tag_frame_bytes = 0;  // size of the frame holding the VBR header, else 0
    int min_frame_bytes = 0;
    int max_frame_bytes = 0;
    int out_bytes = 0;                   // PCM bytes one frame decodes to
    const std::uint8_t* data = nullptr;  // the frame's bytes (not owned)
    int length = 0;                      // bytes available at data
};

// Bit rate in kbit/s of (version 1..3, layer 1..3, index 0..15); 0 for index 0 and 15 and
// for out-of-range arguments.
int mpa_bitrate_kbps(int version, int layer, int bitrate_index);

// Sample rate in Hz of (version 1..3, index 0..3); 0 for index 3 and out-of-range arguments.
int mpa_sample_rate_hz(int version, int samplerate_index);

// PCM samples per channel in one frame: 384 (Layer I), 1152 (Layer II, MPEG-1 Layer III),
// 576 (Layer III of MPEG-2 and 2.5).
int mpa_samples_per_frame(int version, int layer);

// Frame length in bytes by the frame-length rule (integer division):
//   Layer I: (12000 * kbps / rate + padding) * 4
//   Layer II and MPEG-1 Layer III: 144000 * kbps / rate + padding
//   Layer III of MPEG-2 and 2.5: 144000 * kbps / rate / 2 + padding
// Returns 0 when the rate is 0.
int mpa_frame_length_bytes(int version, int layer, int bitrate_kbps, int sample_rate_hz,
                           int padding);

// Parses the four header bytes at `bytes` into *out (the fields of the header, channels,
// bits = 16 and sample_rate; the geometry fields are cleared, data/length set to bytes
// and 4). Valid when byte 0 is 0xFF, byte 1's high nibble is 0xF or 0xE, the sample-rate
// index is below 3, the bit-rate index is 1..14 and the layer bits are not 00.
// Returns MPA_ERROR_NONE, MPA_ERROR_NO_SYNC or MPA_ERROR_BAD_HEADER.
// Expects 4 readable bytes at `bytes` and a non-null out.
int mpa_parse_header(const std::uint8_t* bytes, MpaHeader* out);

// Offset from the frame start where a VBR header ("Xing" or "VBRI") would sit: behind the
// header, the CRC word and, for Layer III, the side information.
int mpa_vbr_header_offset(const MpaHeader& header);

// Reads the frame geometry of the frame at bytes[0..length) into *out: parses the header,
// looks for a VBR header behind the side information, and fills bit_rate, vbr_frames,
// vbr_bytes, tag_frame_bytes, min/max_frame_bytes and out_bytes. A "Xing" header whose
// flags word has neither bit 0 nor bit 1 set is unusable.
// Returns MPA_ERROR_NONE or the error code (3, 4). Only bytes inside `length` are read.
int mpa_read_frame_geometry(const std::uint8_t* bytes, std::size_t length, MpaHeader* out);

}  // namespace karivo
