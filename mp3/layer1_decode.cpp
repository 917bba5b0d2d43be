#include "mp3/layer1_decode.h"

#include <array>
#include <cmath>

#include "mp3/mpa_bit_reader.h"

namespace karivo {

namespace {

struct ScalefactorTable {
    std::array<float, 64> value;
    ScalefactorTable() {
        // Example: index 0 gives 2.0, index 3 gives 1.0, index 6 gives 0.5.
        for (int i = 0; i < 64; ++i) value[i] = float(std::pow(2.0, 1.0 - i / 3.0));
    }
};

const ScalefactorTable& scalefactors() {
    static const ScalefactorTable table;
    return table;
}

// A Layer I sample of `bits` bits (2..16) with code x dequantises to
// (2x - (n - 1)) / n with n = 2^bits - 1 (the code with its top bit inverted, read as a
// two's-complement fraction, then scaled and offset to be symmetric around zero).
struct Layer1Steps {
    std::array<float, 17> mul{};
    std::array<float, 17> add{};
    Layer1Steps() {
        for (int bits = 2; bits <= 16; ++bits) {
            const double n = double((1 << bits) - 1);
            // Example, bits = 2: n = 3, so mul = 2/3 and add = -2/3, and codes 0, 1 and 2 give
            // -2/3, 0 and 2/3.
            mul[bits] = float(2.0 / n);
            add[bits] = float(-(n - 1.0) / n);
        }
    }
};

const Layer1Steps& layer1_steps() {
    static const Layer1Steps steps;
    return steps;
}

}  // namespace

void layer1_prepare_tables() {
    (void)scalefactors();
    (void)layer1_steps();
}

// The mask maps any int into 0..63, so no index leaves the table.
float mpa_scalefactor(int index) { return scalefactors().value[std::size_t(index & 63)]; }

bool layer1_decode_frame(const MpaHeader& header, const std::uint8_t* frame,
                         std::size_t frame_bytes, MpaSubbandFrame* out) {
    const int channels = header.channels == 1 ? 1 : 2;
    // Below bound, each channel has its own allocation and samples. From bound up (mode 1 only),
    // one allocation and one sample stream are shared. Example: mode_extension 2 gives bound 12.
    const int bound =
        channels == 1 ? kMpaSubbands : (header.mode == 1 ? (header.mode_extension + 1) * 4 : 32);
    const Layer1Steps& steps = layer1_steps();
    const ScalefactorTable& scf_table = scalefactors();

    MpaBitReader bits(frame, frame_bytes);
    bits.skip(32 + (header.crc_present ? 16 : 0));

    int alloc[2][kMpaSubbands] = {};
    float scale[2][kMpaSubbands] = {};
    for (int sb = 0; sb < kMpaSubbands; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) alloc[ch][sb] = int(bits.read(4));
        } else {
            // Both channels take the shared allocation, so the scale-factor loop still reads one
            // scale factor per channel for these subbands.
            alloc[0][sb] = alloc[1][sb] = int(bits.read(4));
        }
    }
    for (int sb = 0; sb < kMpaSubbands; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (alloc[ch][sb]) scale[ch][sb] = scf_table.value[bits.read(6)];

    out->blocks = 12;
    out->channels = channels;
    for (int block = 0; block < 12; ++block) {
        for (int sb = 0; sb < kMpaSubbands; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int a = alloc[ch][sb];
                    float v = 0.0f;
                    if (a) {
                        // Allocation a means a + 1 bits per sample: a = 3 reads 4 bits, and a = 15
                        // reads 16, the widest entry in the step table.
                        const int nb = a + 1;
                        v = (float(bits.read(nb)) * steps.mul[nb] + steps.add[nb]) * scale[ch][sb];
                    }
                    out->sample[ch][block][sb] = v;
                }
            } else {
                const int a = alloc[0][sb];
                float v = 0.0f;
                if (a) {
                    const int nb = a + 1;
                    v = float(bits.read(nb)) * steps.mul[nb] + steps.add[nb];
                }
                // The one shared sample is scaled by each channel's own scale factor.
                out->sample[0][block][sb] = v * scale[0][sb];
                out->sample[1][block][sb] = v * scale[1][sb];
            }
        }
    }
    return !bits.overrun();
}

}  // namespace karivo
