// The settings block: loaded once at start-up from orvandi.ini and read by each
// operation when it starts.
#pragma once

#include <cstdint>
#include <string>

namespace karivo {

struct Settings {
    int display_mode = 0;          // 0..4, spectrum/waveform type
    std::uint32_t ui_colour = 0;   // 0xBBGGRR like a Windows COLORREF
    int mp3_mode = 0;              // 0 CBR, 1 VBR, 2 ABR
    int mp3_vbr_quality = 0;       // 0 best .. 9 worst
    int mp3_vbr_min_kbps = 0;
    int mp3_vbr_max_kbps = 0;
    int mp3_abr_kbps = 0;
    int mp3_cbr_kbps = 0;
    int mpeg_version = 0;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int sample_rate = 0;           // Hz
    int output_type = 0;           // 0 MP3, 1 WAV, 2 FLV, 3 EXE, 4 AVI
    int save_mode = 0;             // kept in the file only
    int mp3_method = 0;            // kept in the file only
    int channels = 0;              // 1..2
    int mono_source = 0;           // 0 mix both, 1 left, 2 right
    std::string output_dir;        // ends with '/'
};

}  // namespace karivo
