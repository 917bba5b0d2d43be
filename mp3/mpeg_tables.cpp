// Frame-header tables and the frame-length rule.
#include "mp3/mpeg_tables.h"

namespace karivo::mp3 {

// The MPEG-2 and MPEG 2.5 rows hold identical rates.
const int kMpegBitrateKbps[3][3][16] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

const int kMpegSampleRateHz[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

const int kMpegSamplesPerFrame[3][3] = {{384, 1152, 1152}, {384, 1152, 576}, {384, 1152, 576}};

int mpeg_frame_bytes(int version_code, int layer_index, int bitrate_kbps, int sample_rate_hz,
                     int padding) {
    // Guards the divisions below; the table's reserved rate index yields 0 here.
    if (sample_rate_hz <= 0) return 0;
    if (layer_index == 0) return (12000 * bitrate_kbps / sample_rate_hz + padding) * 4;
    // MPEG-1 Layer III fails this test and takes the last formula.
    if (layer_index == 2 && version_code != 0)
        return 144000 * bitrate_kbps / sample_rate_hz / 2 + padding;
    // For 128 kbps at 44100 Hz, 18432000 / 44100 truncates to 417, and padding 1 makes it 418.
    return 144000 * bitrate_kbps / sample_rate_hz + padding;
}

}  // namespace karivo::mp3
