// MP3 stream analysis: head of the file, ID3v2 tag, VBR header, first frame and its
// confirmation.
#include "mp3/mp3_analysis.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "mp3/mpeg_tables.h"
#include "platform/prompt.h"

namespace karivo {

namespace {

constexpr int kHeadBytes = 8000;
constexpr int kBehindTagBytes = 2000;
constexpr int kVbrSearchPositions = 500;
constexpr const char* kTitle = "VarnoMP3录音混音器";

// Same bytes 0-1, and the same bit-rate nibble or the same byte 3.
bool header_matches(const std::uint8_t* h, const std::uint8_t* at) {
    return at[0] == h[0] && at[1] == h[1] && ((at[2] & 0xF0) == (h[2] & 0xF0) || at[3] == h[3]);
}

std::uint32_t big_endian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// What reading the head of a file found. Offsets count from the file start.
struct FileHead {
    int result = 0;   // 0, or -1 / -2 / -3
    int first = 0;    // first frame offset
    int confirm = 0;  // offset of the confirming header
    std::uint8_t first_header[4] = {};
    std::uint8_t confirm_header[4] = {};
    int vbr_tag = 0;
    std::int32_t vbr_frames = 0;
};

// Reads up to `n` bytes at `offset` of the open file.
int read_at(std::FILE* f, long offset, std::uint8_t* dst, int n) {
    if (std::fseek(f, offset, SEEK_SET) != 0) return 0;
    return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(n), f));
}

// Steps 2 to 6 of the analysis on an open file. `minimum_bytes`: fewer bytes in the
// first read give -1.
FileHead analyse_head(std::FILE* f, int minimum_bytes, int max_distance) {
    FileHead head;
    std::vector<std::uint8_t> buffer(kHeadBytes);
    const int bytes_read = read_at(f, 0, buffer.data(), kHeadBytes);
    if (bytes_read < minimum_bytes) {
        head.result = -1;
        return head;
    }
    // The region behind the tag. A tag larger than the head is skipped by reading the
    // 2000 bytes behind it, which examines the same bytes as reading the whole tag again.
    int tag_bytes = 0;
    if (bytes_read >= 10 && std::memcmp(buffer.data(), "ID3", 3) == 0) {
        tag_bytes = ((buffer[6] & 0x7F) << 21) | ((buffer[7] & 0x7F) << 14) |
                    ((buffer[8] & 0x7F) << 7) | (buffer[9] & 0x7F);
        tag_bytes += 10;
    }
    const std::uint8_t* region = nullptr;
    int region_bytes = 0;
    std::vector<std::uint8_t> behind;
    if (tag_bytes > bytes_read) {
        behind.resize(kBehindTagBytes);
        region_bytes = read_at(f, tag_bytes, behind.data(), kBehindTagBytes);
        region = behind.data();
    } else {
        region = buffer.data() + tag_bytes;
        region_bytes = bytes_read - tag_bytes;
    }

    // VBR header: the first of "VBRI", "Xing", "xing" at positions 0..499.
    for (int pos = 0; pos < kVbrSearchPositions && pos + 4 <= region_bytes; ++pos) {
        const std::uint8_t* p = region + pos;
        if (std::memcmp(p, "VBRI", 4) == 0 && pos + 18 <= region_bytes) {
            head.vbr_tag = 1;
            head.vbr_frames = static_cast<std::int32_t>(big_endian32(p + 14));
            break;
        }
        if ((std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "xing", 4) == 0) &&
            pos + 12 <= region_bytes) {
            head.vbr_tag = 2;
            head.vbr_frames = static_cast<std::int32_t>(big_endian32(p + 8));
            break;
        }
    }

    const int found = mp3_find_first_frame(region, region_bytes, max_distance);
    if (found < 0) {
        head.result = -2;
        return head;
    }
    head.first = tag_bytes + found;
    std::memcpy(head.first_header, region + found, 4);

    // Confirmation by the next matching header, with room for a further frame of the
    // same length inside the buffer (region coordinates keep the rule's arithmetic).
    for (int p = found + 2; p < region_bytes - 10; ++p) {
        if (!header_matches(head.first_header, region + p)) continue;
        if (2 * p - found >= region_bytes) continue;
        head.confirm = tag_bytes + p;
        std::memcpy(head.confirm_header, region + p, 4);
        // Reserved version or layer bits: not MPEG audio.
        const int version_bits = (region[p + 1] >> 3) & 3;
        const int layer_bits = (region[p + 1] >> 1) & 3;
        head.result = version_bits == 1 || layer_bits == 0 ? -2 : 0;
        return head;
    }
    head.result = -3;
    return head;
}

int version_code_of(std::uint8_t byte1) {
    switch (byte1 & 0x18) {
        case 0x18:
            return 0;
        case 0x10:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

namespace {

// One pass of the first-frame search with distances first_d..last_d.
int find_first_frame_pass(const std::uint8_t* bytes, int length, int first_d, int last_d) {
    for (int i = 0; i < length - 200; ++i) {
        if (bytes[i] != 0xFF || (bytes[i + 1] & 0xE0) != 0xE0 || bytes[i + 1] == 0xFF) continue;
        const std::uint8_t* h = bytes + i;
        for (int d = first_d; d <= last_d; ++d) {
            const int j = i + d;
            if (j >= length || j > length - 200) break;
            const int third = i + 2 * d;
            if (third + 4 > length) break;  // the third header would lie outside
            if (header_matches(h, bytes + j) && header_matches(h, bytes + third)) return i;
        }
    }
    return -1;
}

// Longest frame of any layer and rate (Layer II at 384 kbit/s and 32 kHz is 1729 bytes),
// with room for padding.
constexpr int kLongestFrameBytes = 1730;

}  // namespace

int mp3_find_first_frame(const std::uint8_t* bytes, int length, int max_distance) {
    if (bytes == nullptr) return -1;
    const int found = find_first_frame_pass(bytes, length, 1, max_distance);
    if (found >= 0 || max_distance >= kLongestFrameBytes) return found;
    // Frames longer than max_distance (320 kbit/s at 44.1 kHz is 1044 bytes) are found by
    // a second pass over the longer distances, so such files are not rejected; files the
    // first pass accepts keep their offset.
    return find_first_frame_pass(bytes, length, max_distance + 1, kLongestFrameBytes);
}

int mp3_check_file(const char* path, int* first_frame_offset, int* vbr_tag, int max_distance) {
    if (vbr_tag) *vbr_tag = 0;
    if (path == nullptr) return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    const FileHead head = analyse_head(f, 0, max_distance);
    std::fclose(f);
    if (vbr_tag) *vbr_tag = head.vbr_tag;
    if (head.result == -2) {
        message_box("不是MP3类型文件", kTitle, PromptButtons::kOk, PromptIcon::kWarning);
        return -2;
    }
    if (head.result == -3) {
        message_box("分析MP3文件错误", kTitle, PromptButtons::kOk, PromptIcon::kWarning);
        return -3;
    }
    if (head.result < 0) return head.result;
    if (first_frame_offset) *first_frame_offset = head.first;
    return version_code_of(head.confirm_header[1]);
}

int mp3_get_file_info(const char* path, Mp3FileInfo* info, int max_distance) {
    if (path == nullptr || info == nullptr) return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0) {
        info->file_bytes = static_cast<std::int32_t>(st.st_size);
        std::tm utc{};
        const std::time_t when = st.st_mtime;
        gmtime_r(&when, &utc);
        char text[64];
        std::snprintf(text, sizeof(text), "%4d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        std::memcpy(info->modified, text, sizeof(info->modified) - 1);  // at most 19 chars
        info->modified[sizeof(info->modified) - 1] = '\0';
    }
    const FileHead head = analyse_head(f, 500, max_distance);
    std::fclose(f);
    if (head.result < 0) return head.result;

    const std::uint8_t* h = head.confirm_header;
    const int version = version_code_of(h[1]);
    const int layer = 3 - ((h[1] >> 1) & 3);
    const int bitrate_index = h[2] >> 4;
    const int samplerate_index = (h[2] >> 2) & 3;
    info->bitrate_kbps = mp3::kMpegBitrateKbps[version][layer][bitrate_index];
    info->sample_rate = mp3::kMpegSampleRateHz[version][samplerate_index];
    info->samples_per_frame = mp3::kMpegSamplesPerFrame[version][layer];
    info->channel_mode = h[3] >> 6;
    info->channels = info->channel_mode == 3 ? 1 : 2;
    info->copyright = (h[3] >> 3) & 1;
    info->original = (h[3] >> 2) & 1;
    info->frame_bytes = head.confirm - head.first;
    info->vbr_tag = head.vbr_tag;
    if (head.vbr_tag > 0) info->vbr_frames = head.vbr_frames;
    return 0;
}

std::int32_t mp3_play_time_s(const Mp3FileInfo& info, std::int32_t previous) {
    if (info.vbr_tag > 0 && info.sample_rate > 0)
        return static_cast<std::int32_t>(static_cast<std::int64_t>(info.vbr_frames) *
                                         info.samples_per_frame / info.sample_rate);
    if (info.bitrate_kbps > 0)
        // 64-bit, so files above 512 MiB do not wrap; smaller files give the same value.
        return static_cast<std::int32_t>(
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.file_bytes)) * 8u /
            (static_cast<std::uint64_t>(info.bitrate_kbps) * 1024u));
    return previous;
}

std::uint32_t mp3_frame_count(const Mp3FileInfo& info) {
    if (info.vbr_tag > 0) return static_cast<std::uint32_t>(info.vbr_frames);
    if (info.frame_bytes <= 0) return 0;
    return static_cast<std::uint32_t>(info.file_bytes) /
           static_cast<std::uint32_t>(info.frame_bytes);
}

}  // namespace karivo
