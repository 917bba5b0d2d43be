/*
 * Turns MPEG audio header bytes into frame facts: table lookups for bit rate and sample rate, the
 * frame-length rule, a four-byte header parser, and a geometry reader built on them.
 * mpa_read_frame_geometry parses the header, finds the bit rate and frame length, then looks for a
 * "Xing" or "VBRI" header at mpa_vbr_header_offset. Whether such a header is found decides between
 * a fixed frame-size range and the span from the lowest to the highest bit rate. Every function is
 * stateless and writes only into the record it is given.
 */
#include "mp3/mpa_header.h"

#include <cstring>

namespace karivo {

namespace {

// kbit/s by [row][index]; rows: MPEG-1 Layer I, II, III, then MPEG-2/2.5 Layer I, II/III.
constexpr int kBitrateKbps[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

constexpr int kSampleRateHz[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

// Reads four bytes in big-endian order, as the VBR header fields are stored.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// A 32-bit count from a VBR header, kept as a non-negative int.
int vbr_count(std::uint32_t value) { return value > 0x7FFFFFFFu ? 0x7FFFFFFF : int(value); }

}  // namespace

int mpa_bitrate_kbps(int version, int layer, int bitrate_index) {
    if (version < 1 || version > 3 || layer < 1 || layer > 3 || bitrate_index < 0 ||
        bitrate_index > 15)
        return 0;
    int row = version == 1 ? layer - 1 : (layer == 1 ? 3 : 4);
    return kBitrateKbps[row][bitrate_index];
}

int mpa_sample_rate_hz(int version, int samplerate_index) {
    if (version < 1 || version > 3 || samplerate_index < 0 || samplerate_index > 3) return 0;
    return kSampleRateHz[version - 1][samplerate_index];
}

int mpa_samples_per_frame(int version, int layer) {
    if (layer == 1) return 384;
    // Only Layer III of MPEG-2 and 2.5 has the shorter frame; MPEG-1 Layer III falls through to
    // 1152.
    if (layer == 3 && version != 1) return 576;
    return 1152;
}

int mpa_frame_length_bytes(int version, int layer, int bitrate_kbps, int sample_rate_hz,
                           int padding) {
    if (sample_rate_hz <= 0) return 0;
    if (layer == 1) return (12000 * bitrate_kbps / sample_rate_hz + padding) * 4;
    if (layer == 3 && version != 1) return 144000 * bitrate_kbps / sample_rate_hz / 2 + padding;
    return 144000 * bitrate_kbps / sample_rate_hz + padding;
}

int mpa_parse_header(const std::uint8_t* bytes, MpaHeader* out) {
    *out = MpaHeader{};
    // data and length are set before any check, so even a failing parse records where it looked.
    out->data = bytes;
    out->length = 4;
    const std::uint8_t b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    if (bytes[0] != 0xFF || (b1 & 0xE0) != 0xE0) return MPA_ERROR_NO_SYNC;
    // 0xF_ is MPEG-1 or MPEG-2 by the ID bit; 0xE_ is MPEG 2.5 (the reserved version
    // bits 01 are read the same way).
    if (b1 >= 0xF0)
        out->version = (b1 & 0x08) ? 1 : 2;
    else
        out->version = 3;
    const int layer_bits = (b1 >> 1) & 3;
    // Layer bits 3, 2 and 1 map to layers 1, 2 and 3; bits 0 would give 4 and are rejected below.
    out->layer = 4 - layer_bits;
    // A protection bit of 0 means a CRC word follows the header.
    out->crc_present = (b1 & 1) ? 0 : 1;
    out->bitrate_index = b2 >> 4;
    out->samplerate_index = (b2 >> 2) & 3;
    out->padding = (b2 >> 1) & 1;
    out->private_bit = b2 & 1;
    out->mode = b3 >> 6;
    out->mode_extension = (b3 >> 4) & 3;
    out->copyright = (b3 >> 3) & 1;
    out->original = (b3 >> 2) & 1;
    out->emphasis = b3 & 3;
    out->channels = out->mode == 3 ? 1 : 2;
    out->bits = 16;
    // The header fields stay filled when this fails; only sample_rate is left at 0.
    if (layer_bits == 0 || out->samplerate_index >= 3 || out->bitrate_index < 1 ||
        out->bitrate_index > 14)
        return MPA_ERROR_BAD_HEADER;
    out->sample_rate = mpa_sample_rate_hz(out->version, out->samplerate_index);
    return MPA_ERROR_NONE;
}

int mpa_vbr_header_offset(const MpaHeader& header) {
    // MPEG-1 stereo with CRC gives 4 + 2 + 32 = 38; MPEG-2 mono without CRC gives 4 + 9 = 13.
    int offset = 4 + (header.crc_present ? 2 : 0);
    if (header.layer == 3) {
        if (header.version == 1)
            offset += header.channels == 1 ? 17 : 32;
        else
            offset += header.channels == 1 ? 9 : 17;
    }
    return offset;
}

int mpa_read_frame_geometry(const std::uint8_t* bytes, std::size_t length, MpaHeader* out) {
    if (length < 4) {
        *out = MpaHeader{};
        return MPA_ERROR_NO_SYNC;
    }
    int err = mpa_parse_header(bytes, out);
    out->data = bytes;
    // length is clamped to the largest int so it fits the record's 32-bit field.
    out->length = length > 0x7FFFFFFF ? 0x7FFFFFFF : int(length);
    if (err != MPA_ERROR_NONE) return err;

    const int kbps = mpa_bitrate_kbps(out->version, out->layer, out->bitrate_index);
    const int frame_no_pad =
        mpa_frame_length_bytes(out->version, out->layer, kbps, out->sample_rate, 0);
    const int pad_unit = out->layer == 1 ? 4 : 1;

    // A VBR header sits right behind the side information; only bytes of this frame that
    // are present are looked at.
    bool has_vbr = false;
    const std::size_t at = std::size_t(mpa_vbr_header_offset(*out));
    if (at + 4 <= length) {
        const std::uint8_t* tag = bytes + at;
        if (std::memcmp(tag, "Xing", 4) == 0) {
            // A tag too short to hold its flags word, or with neither of the two low flags set,
            // makes the whole frame a bad header.
            if (at + 8 > length) return MPA_ERROR_BAD_HEADER;
            const std::uint32_t flags = read_be32(tag + 4);
            if ((flags & 3u) == 0) return MPA_ERROR_BAD_HEADER;
            has_vbr = true;
            // The optional fields follow the flags word in flag order.
            std::size_t field = at + 8;
            // Each field is read only when its flag is set and its four bytes lie within length.
            // The byte count moves up 4 when the frame count is present.
            if ((flags & 1u) && field + 4 <= length) {
                out->vbr_frames = vbr_count(read_be32(bytes + field));
                field += 4;
            }
            if ((flags & 2u) && field + 4 <= length)
                out->vbr_bytes = vbr_count(read_be32(bytes + field));
        } else if (std::memcmp(tag, "VBRI", 4) == 0 && at + 18 <= length) {
            has_vbr = true;
            out->vbr_bytes = vbr_count(read_be32(tag + 10));
            out->vbr_frames = vbr_count(read_be32(tag + 14));
        }
    }

    // With a VBR header the frame sizes vary, so the range runs from the index-1 rate without
    // padding to the index-14 rate plus one padding unit, and bit_rate is reported as 0.
    if (has_vbr) {
        const int lowest = mpa_bitrate_kbps(out->version, out->layer, 1);
        const int highest = mpa_bitrate_kbps(out->version, out->layer, 14);
        out->tag_frame_bytes = frame_no_pad + out->padding * pad_unit;
        out->min_frame_bytes =
            mpa_frame_length_bytes(out->version, out->layer, lowest, out->sample_rate, 0);
        out->max_frame_bytes =
            mpa_frame_length_bytes(out->version, out->layer, highest, out->sample_rate, 0) +
            pad_unit;
        out->bit_rate = 0;
    } else {
        // A fixed-rate 128 kbps 44100 Hz MPEG-1 Layer III frame gives a minimum of 417 and a
        // maximum of 418.
        out->min_frame_bytes = frame_no_pad;
        out->max_frame_bytes = frame_no_pad + pad_unit;
        out->bit_rate = kbps * 1000;
    }
    // Two bytes per sample per channel, e.g. 1152 * 2 * 2 = 4608 for stereo MPEG-1 Layer III.
    out->out_bytes = mpa_samples_per_frame(out->version, out->layer) * out->channels * 2;
    return MPA_ERROR_NONE;
}

}  // namespace karivo
