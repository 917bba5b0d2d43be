// Frame-header tables shared by the analysis and both decoders: bit rates, sample
// rates, samples per frame and the frame-length rule.
#pragma once

namespace karivo::mp3 {

// [version code 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5][layer index 0 I, 1 II, 2 III][bit-rate
// index] in kbit/s; index 0 (free format) and 15 hold 0.
extern const int kMpegBitrateKbps[3][3][16];
// [version code][sample-rate index] in Hz; index 3 holds 0.
extern const int kMpegSampleRateHz[3][4];
// [version code][layer index].
extern const int kMpegSamplesPerFrame[3][3];

// Frame length in bytes by the frame-length rule (integer division):
// Layer I (12000 * kbps / rate + padding) * 4; Layer II and MPEG-1 Layer III
// 144000 * kbps / rate + padding; Layer III of MPEG-2 / 2.5 144000 * kbps / rate / 2 +
// padding. Returns 0 when sample_rate_hz is 0.
int mpeg_frame_bytes(int version_code, int layer_index, int bitrate_kbps, int sample_rate_hz,
                     int padding);

}  // namespace karivo::mp3
