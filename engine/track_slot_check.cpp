/*
 * Probes an MPEG audio file without decoding it. track_check_file reads the file's head, skips an
 * ID3v2 tag and scans for a VBRI or Xing header. It then locates and parses the first frame and
 * fills TrackFileFacts, and track_play_seconds turns those facts into a play time.
 */
#include "engine/track_slot_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "mp3/mpa_header.h"
#include "mp3/mpa_slot_file.h"

namespace karivo {

namespace {

// Big-endian 32-bit read, the byte order the VBR header fields are stored in.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

}  // namespace

int track_check_file(const std::string& path, TrackFileFacts* out) {
    *out = TrackFileFacts{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    out->file_bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<std::uint8_t> head(8000);
    std::size_t got = std::fread(head.data(), 1, head.size(), f);
    std::size_t tag = 0;
    // The ID3v2 size is four 7-bit bytes plus the 10-byte header; example: size bytes 00 00 02 01
    // give 257, so tag is 267.
    if (got >= 10 && std::memcmp(head.data(), "ID3", 3) == 0) {
        tag = 10 + ((std::size_t(head[6] & 0x7F) << 21) | (std::size_t(head[7] & 0x7F) << 14) |
                    (std::size_t(head[8] & 0x7F) << 7) | std::size_t(head[9] & 0x7F));
        // A tag longer than the first read is read again in full with 2000 bytes behind it, so the
        // frame search has audio to look at.
        if (tag > got) {
            head.assign(tag + 2000, 0);
            std::fseek(f, 0, SEEK_SET);
            got = std::fread(head.data(), 1, head.size(), f);
        }
    }
    std::fclose(f);
    if (tag >= got) return -2;
    const std::uint8_t* region = head.data() + tag;
    const std::size_t region_bytes = got - tag;

    // The bound p + 18 keeps the VBRI frame count, read from p+14 to p+17, inside the region; the
    // Xing count is read 8 bytes in.
    for (std::size_t p = 0; p < 500 && p + 18 <= region_bytes; ++p) {
        if (std::memcmp(region + p, "VBRI", 4) == 0) {
            out->vbr_tag = 1;
            out->vbr_frames = static_cast<int>(be32(region + p + 14));
            break;
        }
        if (std::memcmp(region + p, "Xing", 4) == 0 || std::memcmp(region + p, "xing", 4) == 0) {
            out->vbr_tag = 2;
            out->vbr_frames = static_cast<int>(be32(region + p + 8));
            break;
        }
    }
    const long first = mpa_find_first_frame(region, region_bytes);
    if (first < 0) return -2;
    MpaHeader h;
    if (mpa_parse_header(region + first, &h) != MPA_ERROR_NONE) return -2;
    // The offset returned counts from the file start, tag included.
    out->first_frame_offset = static_cast<long>(tag) + first;
    out->version_code = h.version - 1;
    out->sample_rate = h.sample_rate;
    out->channels = h.channels;
    out->bitrate_kbps = mpa_bitrate_kbps(h.version, h.layer, h.bitrate_index);
    out->samples_per_frame = mpa_samples_per_frame(h.version, h.layer);
    return out->version_code;
}

// Example: 1000 VBR frames of 1152 samples at 44100 Hz give 26 s; a 1,024,000-byte file at 128
// kbit/s gives 8,192,000 / 131,072, truncated to 62 s.
int track_play_seconds(const TrackFileFacts& facts) {
    if (facts.vbr_tag > 0 && facts.sample_rate > 0)
        return static_cast<int>(static_cast<long long>(facts.vbr_frames) * facts.samples_per_frame /
                                facts.sample_rate);
    if (facts.bitrate_kbps > 0)
        return static_cast<int>(static_cast<unsigned long long>(facts.file_bytes) * 8u /
                                (static_cast<unsigned>(facts.bitrate_kbps) * 1024u));
    return 0;
}

}  // namespace karivo
