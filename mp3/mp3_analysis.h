// MP3 stream analysis: finds the first audio frame behind an ID3v2 tag, confirms it with
// a second frame, and describes the stream from its header and any VBR header ("Xing",
// "xing" or "VBRI").
// Threads: every function may run on any thread; none keeps state between calls.
#pragma once

#include <cstdint>

namespace karivo {

// Description of an MP3 file, filled by mp3_get_file_info.
struct Mp3FileInfo {
    std::int32_t bitrate_kbps;       // of the examined header; 0 for free format
    std::int32_t frame_bytes;        // distance from the first header to the next matching one
    std::int32_t sample_rate;        // Hz
    std::int32_t channels;           // 1 for single channel, else 2
    std::int32_t channel_mode;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 single
    std::int32_t file_bytes;         // length of the whole file
    char modified[20];               // last write time in UTC, "YYYY-MM-DD hh:mm:ss"
    std::int32_t copyright;          // 0 or 1
    std::int32_t original;           // 0 or 1
    std::int32_t vbr_tag;            // 0 none, 1 "VBRI", 2 "Xing" or "xing"
    std::int32_t samples_per_frame;  // 384, 1152 or 576
    std::int32_t vbr_frames;         // frame count of the VBR header; untouched without one
};

// Distance limit of the first-frame search in the program; the lyrics library's copy
// uses 800.
constexpr int kMp3FirstFrameMaxDistance = 1000;
constexpr int kLyricsFirstFrameMaxDistance = 800;

// Offset of the first frame header in bytes[0..length): the first candidate (0xFF, then a
// byte with the top three bits set that is not 0xFF) at i < length - 200 whose header is
// matched at i + d and i + 2d for some d in 1..max_distance (same bytes 0-1 and the same
// bit-rate nibble or the same byte 3), looking only inside the buffer. When no candidate
// is confirmed, a second pass tries the distances max_distance+1..1730 so that streams
// whose frames are longer than max_distance are found too. -1 if none.
int mp3_find_first_frame(const std::uint8_t* bytes, int length,
                         int max_distance = kMp3FirstFrameMaxDistance);

// Checks an MP3 file before decoding. Sets *vbr_tag to 0 first, then as in Mp3FileInfo;
// *first_frame_offset is the first frame's offset from the file start.
// Returns the version code 0 (MPEG-1), 1 (MPEG-2) or 2 (MPEG 2.5); -1 when the file
// cannot be opened (silently); -2 when no frame is found or the header has the reserved
// version or layer bits (after the message box "不是MP3类型文件"); -3 when no second
// frame confirms the first (after "分析MP3文件错误"). Messages go through
// platform/prompt.h.
int mp3_check_file(const char* path, int* first_frame_offset, int* vbr_tag,
                   int max_distance = kMp3FirstFrameMaxDistance);

// Describes an MP3 file. Returns 0; -1 when the file cannot be opened or holds fewer than
// 500 bytes; -2 when no frame is found (or the header has reserved version or layer
// bits); -3 when no second frame confirms the first. Shows no message.
int mp3_get_file_info(const char* path, Mp3FileInfo* info,
                      int max_distance = kMp3FirstFrameMaxDistance);

// Play time in seconds by the pages' rule: with a VBR header and a sample rate,
// vbr_frames * samples_per_frame / sample_rate; else with a bit rate,
// file_bytes * 8 / (bitrate_kbps * 1024) (unsigned); else `previous` unchanged.
std::int32_t mp3_play_time_s(const Mp3FileInfo& info, std::int32_t previous);

// Frame count kept by the multi-mix page: vbr_frames with a VBR header, else
// file_bytes / frame_bytes (unsigned; 0 when frame_bytes is 0).
std::uint32_t mp3_frame_count(const Mp3FileInfo& info);

}  // namespace karivo
