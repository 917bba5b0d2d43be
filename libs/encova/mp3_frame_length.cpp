/*
 * Computes a Layer III frame's byte length from its 4-byte header. The version, layer, bit-rate
 * index, rate index and padding bit are read first. Free-format, reserved and non-Layer III
 * headers are rejected with 0. Otherwise the length is factor × bit rate / rate + padding, with a
 * factor of 144 for MPEG-1 and 72 otherwise. For example, MPEG-1 at 128 kbps and 44100 Hz gives
 * 144 × 128000 / 44100 = 417 bytes, and MPEG-2 at 64 kbps and 22050 Hz gives 208.
 */
#include "libs/encova/mp3_frame_length.h"

namespace karivo::encova {

std::size_t mp3_frame_length(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version_bits = (h[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layer_bits = (h[1] >> 1) & 3;    // 1 = Layer III
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version_bits == 1 || layer_bits != 1 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3)
        return 0;
    static const int kMpeg1Kbps[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                       112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2Kbps[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                       64, 80, 96, 112, 128, 144, 160};
    static const int kMpeg1Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version_bits == 3;
    int rate = kMpeg1Rates[rate_index];
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them, so index 0 gives 22050 or 11025
    // Hz.
    if (version_bits == 2) rate /= 2;
    if (version_bits == 0) rate /= 4;
    const int kbps = mpeg1 ? kMpeg1Kbps[bitrate_index] : kMpeg2Kbps[bitrate_index];
    const int slots_factor = mpeg1 ? 144 : 72;
    return static_cast<std::size_t>(slots_factor * kbps * 1000 / rate + padding);
}

}  // namespace karivo::encova
