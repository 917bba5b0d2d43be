// Subband samples of one Layer I or II frame, the hand-over between the bitstream
// decoders and the synthesis filter bank.
#pragma once

namespace karivo {

constexpr int kMpaSubbands = 32;
constexpr int kMpaMaxSubbandBlocks = 36;  // Layer II: 3 parts x 12 samples

// sample[ch][block][sb]: dequantised subband values (full scale = 1.0) in time order.
// Layer I fills 12 blocks, Layer II 36. Subbands that carry no data hold 0.
struct MpaSubbandFrame {
    float sample[2][kMpaMaxSubbandBlocks][kMpaSubbands];
    int blocks = 0;    // 12 or 36 when decoded
    int channels = 0;  // 1 or 2
};

}  // namespace karivo
