/*
 * Decodes one MPEG audio Layer II frame into dequantised subband samples. Step factors per
 * quantisation class, and ungrouping tables for the grouped classes, are built once in a
 * function-local static from layer2_quant_classes. A decode reads allocations through the given
 * allocation table, a 2-bit scale-factor selection, and one to three scale factors per allocated
 * subband. It then reads 12 granules of three samples, with each of the frame's three scale-factor
 * parts serving four granules. Subbands at or above the table's sblimit come out as zero.
 */
#include "mp3/layer2_decode.h"

#include <array>

#include "mp3/layer1_decode.h"
#include "mp3/mpa_bit_reader.h"

namespace karivo {

namespace {

// A code x of a class with n levels dequantises to (2x - (n - 1)) / n.
struct Layer2Steps {
    std::array<float, 17> mul{};
    std::array<float, 17> add{};
    // The three dequantised samples of every codeword of the grouped classes (3, 5 and 9
    // levels), so that ungrouping needs no division. Codewords above steps^3 - 1 (which
    // encoders do not send) ungroup by the same rule.
    float grouped3[32][3];
    float grouped5[128][3];
    float grouped9[1024][3];
    // mul and add are filled before fill() runs, because fill reads them.
    Layer2Steps() {
        const Layer2QuantClass* classes = layer2_quant_classes();
        for (int i = 0; i < 17; ++i) {
            const double n = classes[i].steps;
            mul[std::size_t(i)] = float(2.0 / n);
            add[std::size_t(i)] = float(-(n - 1.0) / n);
        }
        // The sizes 32, 128 and 1024 are 2^bits of classes 0, 1 and 3, so every codeword those
        // widths can read has a row.
        fill(grouped3, 32, 0);
        fill(grouped5, 128, 1);
        fill(grouped9, 1024, 3);
    }
    void fill(float (*table)[3], int codes, int class_index) {
        const int steps = layer2_quant_classes()[class_index].steps;
        for (int code = 0; code < codes; ++code) {
            // Each code is split into base-steps digits, least significant first. Example, 3
            // levels, code 5: digits 2, 1, 0 give 2/3, 0, -2/3.
            int c = code;
            for (int i = 0; i < 3; ++i) {
                table[code][i] = float(c % steps) * mul[std::size_t(class_index)] +
                                 add[std::size_t(class_index)];
                c /= steps;
            }
        }
    }
};

const Layer2Steps& layer2_steps() {
    static const Layer2Steps steps;
    return steps;
}

// Reads and dequantises the three consecutive samples of one subband in one granule.
inline void read_triple(MpaBitReader& bits, const Layer2QuantClass& cls, int class_index,
                        const Layer2Steps& steps, float v[3]) {
    if (cls.grouped) {
        const std::uint32_t code = bits.read(cls.bits);
        // Besides classes 0 and 1, only class 3 is grouped, so the remaining case is the 9-level
        // table.
        const float* t = class_index == 0   ? steps.grouped3[code]
                         : class_index == 1 ? steps.grouped5[code]
                                            : steps.grouped9[code];
        v[0] = t[0];
        v[1] = t[1];
        v[2] = t[2];
    } else {
        const float mul = steps.mul[std::size_t(class_index)];
        const float add = steps.add[std::size_t(class_index)];
        // Ungrouped classes read three separate codes of cls.bits each.
        for (int i = 0; i < 3; ++i) v[i] = float(bits.read(cls.bits)) * mul + add;
    }
}

}  // namespace

void layer2_prepare_tables() {
    layer1_prepare_tables();
    (void)layer2_steps();
    (void)layer2_alloc_table(LAYER2_TABLE_A);
}

bool layer2_decode_frame(const MpaHeader& header, const Layer2AllocTable& table,
                         const std::uint8_t* frame, std::size_t frame_bytes, MpaSubbandFrame* out) {
    const int channels = header.channels == 1 ? 1 : 2;
    const int sblimit = table.sblimit;
    int bound =
        channels == 1 ? sblimit : (header.mode == 1 ? (header.mode_extension + 1) * 4 : sblimit);
    // The joint-stereo bound can exceed a small table's sblimit, for example mode_extension 3
    // gives 16 against sblimit 8, so it is clamped.
    if (bound > sblimit) bound = sblimit;
    const Layer2QuantClass* classes = layer2_quant_classes();
    const Layer2Steps& steps = layer2_steps();

    MpaBitReader bits(frame, frame_bytes);
    bits.skip(32 + (header.crc_present ? 16 : 0));

    // Class index per channel and subband; -1 when nothing is allocated.
    int cls[2][kMpaSubbands];
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < kMpaSubbands; ++sb) cls[ch][sb] = -1;
    for (int sb = 0; sb < sblimit; ++sb) {
        const int nbal = table.nbal[sb];
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                const int a = int(bits.read(nbal));
                // The nbal-bit value picks a class from this subband's row, and 0 means no
                // allocation.
                cls[ch][sb] = a ? table.class_index[sb][a] : -1;
            }
        } else {
            const int a = int(bits.read(nbal));
            cls[0][sb] = cls[1][sb] = a ? table.class_index[sb][a] : -1;
        }
    }

    int scfsi[2][kMpaSubbands] = {};
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (cls[ch][sb] >= 0) scfsi[ch][sb] = int(bits.read(2));

    float scale[2][3][kMpaSubbands] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (cls[ch][sb] < 0) continue;
            float* s0 = &scale[ch][0][sb];
            float* s1 = &scale[ch][1][sb];
            float* s2 = &scale[ch][2][sb];
            // The selection says how the three parts share scale factors. 0 sends three. 1 sends
            // one shared by parts 0 and 1, then one for part 2. 2 sends one for all three. 3 sends
            // one for part 0, then one shared by parts 1 and 2.
            switch (scfsi[ch][sb]) {
                case 0:
                    *s0 = mpa_scalefactor(int(bits.read(6)));
                    *s1 = mpa_scalefactor(int(bits.read(6)));
                    *s2 = mpa_scalefactor(int(bits.read(6)));
                    break;
                case 1:
                    *s0 = *s1 = mpa_scalefactor(int(bits.read(6)));
                    *s2 = mpa_scalefactor(int(bits.read(6)));
                    break;
                case 2:
                    *s0 = *s1 = *s2 = mpa_scalefactor(int(bits.read(6)));
                    break;
                default:
                    *s0 = mpa_scalefactor(int(bits.read(6)));
                    *s1 = *s2 = mpa_scalefactor(int(bits.read(6)));
                    break;
            }
        }
    }

    out->blocks = 36;
    out->channels = channels;
    for (int gr = 0; gr < 12; ++gr) {
        // part is granule / 4, so granules 0-3 use part 0, 4-7 part 1 and 8-11 part 2. block is
        // the first of the granule's three output blocks, from 0 to 33.
        const int part = gr >> 2;
        const int block = gr * 3;
        for (int sb = 0; sb < sblimit; ++sb) {
            // From bound up, one triple is read with channel 0's class and written to every
            // channel, scaled by that channel's own factor.
            const int shared_channels = sb < bound ? channels : 1;
            for (int ch = 0; ch < shared_channels; ++ch) {
                const int c = cls[ch][sb];
                float v[3] = {0.0f, 0.0f, 0.0f};
                if (c >= 0) read_triple(bits, classes[c], c, steps, v);
                if (sb < bound) {
                    const float f = scale[ch][part][sb];
                    for (int i = 0; i < 3; ++i) out->sample[ch][block + i][sb] = v[i] * f;
                } else {
                    for (int k = 0; k < channels; ++k) {
                        const float f = scale[k][part][sb];
                        for (int i = 0; i < 3; ++i) out->sample[k][block + i][sb] = v[i] * f;
                    }
                }
            }
        }
        // Subbands from sblimit up are zeroed every granule, so earlier contents of *out never
        // come through.
        for (int sb = sblimit; sb < kMpaSubbands; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 3; ++i) out->sample[ch][block + i][sb] = 0.0f;
    }
    return !bits.overrun();
}

}  // namespace karivo
