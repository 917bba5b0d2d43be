// What the engine and its pages need to know about a track's file before it plays:
// whether it holds MPEG audio, where the first frame starts, its MPEG version
// (which picks the decoder), format and VBR header.
#pragma once

#include <cstdint>
#include <string>

namespace karivo {

struct TrackFileFacts {
    int version_code = -1;        // 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5
    long first_frame_offset = 0;  // bytes from the file start (ID3v2 tag included)
    int vbr_tag = 0;              // 0 none, 1 "VBRI", 2 "Xing"/"xing"
    int vbr_frames = 0;           // frame count of the VBR header
    int sample_rate = 0;          // Hz
    int channels = 0;             // 1 single channel, else 2
    int bitrate_kbps = 0;         // of the first frame; 0 for free format
    int samples_per_frame = 0;
    std::int64_t file_bytes = 0;
};

// Reads the head of the file (behind an ID3v2 tag of any size), finds the first
// frame confirmed by two more at equal spacing, and looks for a VBR header in the
// 500 positions behind the tag. Returns the version code 0, 1 or 2; -1 when the file
// cannot be read; -2 when no confirmed frame is found. Any thread.
int track_check_file(const std::string& path, TrackFileFacts* out);

// Play time in seconds as the pages show it: VBR frames x samples per frame / rate,
// else file bytes x 8 / (kbit/s x 1024); 0 when neither is known.
int track_play_seconds(const TrackFileFacts& facts);

}  // namespace karivo
