// Layer III main data: scale factors, Huffman decoding, requantisation and stereo
// processing; the hybrid filter bank and synthesis follow in layer3_hybrid.cpp.
#include "mp3/layer3_core.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "mp3/layer3_bit_reader.h"
#include "mp3/layer3_hybrid.h"
#include "mp3/layer3_tables.h"

namespace karivo::mp3 {

namespace {

// Decodes the main data of one Layer III frame into PCM. For each granule and channel it reads the
// scale factors (MPEG-1 or lower-sampling-frequency layout), Huffman-decodes 576 integer values,
// and requantises them into core->spectrum. Once both channels are decoded it applies joint
// stereo, then hands each channel to the hybrid filter bank and synthesis. One bit reader walks
// the whole main data, and after each channel it is moved to that channel's declared
// part2_3_length end, so a short or overrunning channel cannot shift the next one. Each channel's
// nonzero_end passes from Huffman decoding through requantisation and stereo to the hybrid stage
// and bounds the work there. The shared tables are built once through layer3_core_reset, which
// must run before decoding.
constexpr int kPow43Size = 8207;  // 15 + (2^13 - 1) + 1

struct RequantTables {
    // pow43[i] = i^(4/3) for i = 0..8206. 8206 is the largest Huffman magnitude, 15 plus a 13-bit
    // linbits extension of at most 8191.
    float pow43[kPow43Size];
    // sign(v) * |v|^(4/3) for v = -(kPow43Size - 1) .. kPow43Size - 1, centred.
    float signed_pow43[2 * kPow43Size - 1];
    float pow2_quarter[4];          // 2^(k/4), k = 0..3
    float intensity_mpeg1[7][2];    // (left, right) factors of is_pos 0..6
    float intensity_lsf[2][32][2];  // [intensity_scale][is_pos] (left, right)
};

// A function-local static: it stays zeroed until build_requant_tables fills it.
RequantTables& requant_tables() {
    static RequantTables t;
    return t;
}

void build_requant_tables() {
    RequantTables& t = requant_tables();
    for (int i = 0; i < kPow43Size; ++i) {
        t.pow43[i] = static_cast<float>(std::pow(i, 4.0 / 3.0));
        t.signed_pow43[kPow43Size - 1 + i] = t.pow43[i];
        t.signed_pow43[kPow43Size - 1 - i] = -t.pow43[i];
    }
    for (int k = 0; k < 4; ++k) t.pow2_quarter[k] = static_cast<float>(std::pow(2.0, k / 4.0));
    const double pi = 3.14159265358979323846;
    // MPEG-1 intensity split: ratio = tan(p·π/12), left = ratio/(1+ratio), right = 1/(1+ratio).
    // For p = 3, ratio = 1, so both factors are 0.5. For p = 6 the tangent is unbounded, so the
    // limit (1, 0) is stored directly.
    for (int p = 0; p < 7; ++p) {
        if (p == 6) {
            t.intensity_mpeg1[p][0] = 1.0f;
            t.intensity_mpeg1[p][1] = 0.0f;
            continue;
        }
        const double ratio = std::tan(p * pi / 12.0);
        t.intensity_mpeg1[p][0] = static_cast<float>(ratio / (1.0 + ratio));
        t.intensity_mpeg1[p][1] = static_cast<float>(1.0 / (1.0 + ratio));
    }
    for (int scale = 0; scale < 2; ++scale) {
        // io is 2^-0.25 for intensity_scale 0 and 2^-0.5 for 1. An odd p attenuates the left
        // factor by io^((p+1)/2), and an even p attenuates the right factor by io^(p/2). So p = 0
        // gives (1, 1), and scale 0 with p = 3 gives (0.707, 1).
        const double io = std::pow(2.0, -0.25 * (scale + 1));
        for (int p = 0; p < 32; ++p) {
            double left = 1.0, right = 1.0;
            if (p & 1)
                left = std::pow(io, (p + 1) / 2);
            else
                right = std::pow(io, p / 2);
            t.intensity_lsf[scale][p][0] = static_cast<float>(left);
            t.intensity_lsf[scale][p][1] = static_cast<float>(right);
        }
    }
}

void init_all_tables() {
    static std::once_flag once;
    // call_once builds every table exactly once, even when several cores are reset concurrently
    // for the first time. Other callers wait until the build is finished.
    std::call_once(once, [] {
        build_requant_tables();
        layer3_tables_init();
        layer3_hybrid_init();
    });
}

// 2^(quarter_steps / 4) for any integer.
inline float gain_from_quarters(int quarter_steps) {
    const RequantTables& t = requant_tables();
    // The low two bits select the fractional power and the arithmetic shift gives the floored
    // exponent, so negative values work too. For example, -5 gives &3 = 3 and >>2 = -2, and
    // 2^(3/4)·2^-2 = 2^(-5/4).
    return std::ldexp(t.pow2_quarter[quarter_steps & 3], quarter_steps >> 2);
}

// Scale factors of one granule and channel, with the intensity limits of the LSF
// right channel.
struct GranuleScaleFactors {
    int long_sf[22];
    int short_sf[13][3];
    int long_max[22];  // largest value each band's bit length allows (LSF intensity)
    int short_max[13];
};

void read_scale_factors_mpeg1(Layer3BitReader& bits, const Layer3GranuleChannel& g,
                              const Layer3SideInfo& side, int gr, int ch, int* saved_long,
                              GranuleScaleFactors* sf) {
    const int slen1 = kLayer3Slen[0][g.scalefac_compress];
    const int slen2 = kLayer3Slen[1][g.scalefac_compress];
    if (g.window_switching && g.block_type == 2) {
        int first_short = 0;
        if (g.mixed_block) {
            for (int sfb = 0; sfb < 8; ++sfb) sf->long_sf[sfb] = static_cast<int>(bits.get(slen1));
            first_short = 3;
        }
        for (int sfb = first_short; sfb < 12; ++sfb) {
            const int len = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w) sf->short_sf[sfb][w] = static_cast<int>(bits.get(len));
        }
        return;
    }
    static constexpr int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        const int len = group < 2 ? slen1 : slen2;
        for (int sfb = kGroupStart[group]; sfb < kGroupStart[group + 1]; ++sfb) {
            if (gr == 1 && side.scfsi[ch][group])
                sf->long_sf[sfb] = saved_long[sfb];
            else
                sf->long_sf[sfb] = static_cast<int>(bits.get(len));
        }
    }
    // Saves the long scale factors for scfsi reuse in granule 1. The short-block path returns
    // before this, so it leaves saved_long unchanged.
    for (int sfb = 0; sfb < 21; ++sfb) saved_long[sfb] = sf->long_sf[sfb];
}

// Splits the 9-bit scalefac_compress into up to four lengths and a band-count table. For the
// intensity-coded right channel, the value is first halved, because its low bit is the intensity
// scale used in process_stereo. Example: 250 without intensity is below 400, giving slen = {15/5,
// 15%5, 10>>2, 250%4} = {3, 0, 2, 2} with table 0. preflag is set only in the 500+ range.
void read_scale_factors_lsf(Layer3BitReader& bits, Layer3GranuleChannel& g, bool intensity_right,
                            GranuleScaleFactors* sf) {
    int slen[4] = {0, 0, 0, 0};
    int table = 0;
    int sfc = g.scalefac_compress;
    g.preflag = 0;
    if (intensity_right) {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36;
            slen[1] = (sfc % 36) / 6;
            slen[2] = (sfc % 36) % 6;
            table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc % 64) >> 4;
            slen[1] = (sfc % 16) >> 2;
            slen[2] = sfc % 4;
            table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            table = 5;
        }
    } else {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc % 16) >> 2;
            slen[3] = sfc % 4;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc % 4;
            table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            g.preflag = 1;
            table = 2;
        }
    }
    const bool is_short = g.window_switching && g.block_type == 2;
    const int kind = is_short ? (g.mixed_block ? 2 : 1) : 0;
    // The values arrive as one sequence; map each to its band (and window).
    int values[54];
    int maxima[54];
    int count = 0;
    for (int group = 0; group < 4; ++group) {
        const int n = kLsfScaleFactorBandCounts[table][kind][group];
        const int len = slen[group];
        for (int i = 0; i < n && count < 54; ++i) {
            values[count] = static_cast<int>(bits.get(len));
            // The largest value a len-bit field can hold. With len 0 this is 0, so position 0 then
            // equals the maximum, and process_stereo treats that band as not intensity-coded.
            maxima[count] = (1 << len) - 1;
            ++count;
        }
    }
    int k = 0;
    if (!is_short) {
        for (int sfb = 0; sfb < 21; ++sfb, ++k) {
            sf->long_sf[sfb] = k < count ? values[k] : 0;
            sf->long_max[sfb] = k < count ? maxima[k] : 0;
        }
        return;
    }
    int first_short = 0;
    // A mixed block maps the first 6 values to long bands and continues with short bands from 3.
    if (g.mixed_block) {
        for (int sfb = 0; sfb < 6; ++sfb, ++k) {
            sf->long_sf[sfb] = k < count ? values[k] : 0;
            sf->long_max[sfb] = k < count ? maxima[k] : 0;
        }
        first_short = 3;
    }
    for (int sfb = first_short; sfb < 12; ++sfb) {
        for (int w = 0; w < 3; ++w, ++k) {
            sf->short_sf[sfb][w] = k < count ? values[k] : 0;
            sf->short_max[sfb] = k < count ? maxima[k] : 0;
        }
    }
}

// Decodes the Huffman data of one granule and channel into integer values `q` (576).
// Returns the index behind the last value that may be non-zero.
int read_huffman(Layer3BitReader& bits, const Layer3GranuleChannel& g,
                 const ScaleFactorBands& bands, int part3_end_bits, int* q) {
    const HuffmanLookupEntry* pool = layer3_huffman_pool();
    int region1_start, region2_start;
    if (g.window_switching) {
        region1_start = g.block_type == 2 && !g.mixed_block ? bands.short_bounds[3] * 3 : 36;
        if (g.block_type != 2) region1_start = bands.long_bounds[8];
        region2_start = 576;
    } else {
        // Otherwise the region counts select long-band boundaries, clamped to the 22-band table.
        const int r1 = g.region0_count + 1;
        const int r2 = g.region0_count + g.region1_count + 2;
        region1_start = bands.long_bounds[r1 > 22 ? 22 : r1];
        region2_start = bands.long_bounds[r2 > 22 ? 22 : r2];
    }
    const int big_end = g.big_values * 2;
    if (region1_start > big_end) region1_start = big_end;
    if (region2_start > big_end) region2_start = big_end;

    int i = 0;
    for (int region = 0; region < 3; ++region) {
        const int end = region == 0 ? region1_start : (region == 1 ? region2_start : big_end);
        const int table = g.table_select[region];
        const HuffmanLookup* lookup = layer3_big_value_lookup(table);
        // A table without codes decodes its region as zeros and consumes no bits.
        if (lookup == nullptr) {
            for (; i < end; ++i) q[i] = 0;
            continue;
        }
        const int linbits = kLayer3Linbits[table];
        for (; i < end; i += 2) {
            // Two-level lookup: root_bits index the first table. While an entry has sub_bits, its
            // prefix is consumed and the next bits index the shared pool at its offset.
            HuffmanLookupEntry e = lookup->entries[bits.peek(lookup->root_bits)];
            while (e.sub_bits) {
                bits.skip(e.length);
                e = pool[e.value_or_offset + static_cast<int>(bits.peek(e.sub_bits))];
            }
            bits.skip(e.length);
            // A decoded pair packs x in the high nibble and y in the low nibble. A 15 takes
            // linbits extra bits, and each non-zero value is then followed by its sign bit.
            int x = e.value_or_offset >> 4;
            int y = e.value_or_offset & 15;
            if (x == 15 && linbits) x += static_cast<int>(bits.get(linbits));
            if (x && bits.get(1)) x = -x;
            if (y == 15 && linbits) y += static_cast<int>(bits.get(linbits));
            if (y && bits.get(1)) y = -y;
            q[i] = x;
            q[i + 1] = y;
        }
    }
    // count1 area: quadruples until the granule's bits are used up.
    const HuffmanLookup* quad = layer3_count1_lookup(g.count1table_select);
    int last = i;
    // Count1 quadruples continue until the part3 bits are used up or fewer than 4 lines remain.
    while (i + 4 <= 576 && bits.position_bits() < part3_end_bits) {
        HuffmanLookupEntry e = quad->entries[bits.peek(quad->root_bits)];
        while (e.sub_bits) {
            bits.skip(e.length);
            e = pool[e.value_or_offset + static_cast<int>(bits.peek(e.sub_bits))];
        }
        bits.skip(e.length);
        const int vwxy = e.value_or_offset;
        int v[4] = {(vwxy >> 3) & 1, (vwxy >> 2) & 1, (vwxy >> 1) & 1, vwxy & 1};
        for (int k = 0; k < 4; ++k)
            if (v[k] && bits.get(1)) v[k] = -1;
        // If the quadruple's last bits lie past part3_end it is discarded, and `last` keeps the
        // end of the previous one.
        if (bits.position_bits() > part3_end_bits) break;  // overran: drop this quadruple
        for (int k = 0; k < 4; ++k) q[i + k] = v[k];
        i += 4;
        last = i;
    }
    for (int k = last; k < 576; ++k) q[k] = 0;
    return last;
}

// Requantises q into xr with the granule's gains and scale factors.
void requantise(const Layer3GranuleChannel& g, const GranuleScaleFactors& sf,
                const ScaleFactorBands& bands, const int* q, int nonzero_end, float* xr) {
    const RequantTables& t = requant_tables();
    // Each scale-factor unit is worth 2 quarter steps (2^-0.5) when scalefac_scale is 0 and 4
    // (2^-1) when it is 1. Example: global_gain 210, scale 0, s = 3 gives -6 quarters, which is
    // 2^-1.5.
    const int sf_shift = g.scalefac_scale ? 2 : 1;  // quarter steps per scale-factor unit / 2
    const int base = g.global_gain - 210;
    // Huffman values never exceed 15 + 2^13 - 1 in magnitude, so the centred table covers
    // them without a branch.
    const float* const signed_pow43 = t.signed_pow43 + (kPow43Size - 1);
    auto apply = [&](int start, int end, float gain) {
        if (end > nonzero_end) end = nonzero_end;
        // Indexing the centred table with q[i] yields sign(q)·|q|^(4/3).
        for (int i = start; i < end; ++i) xr[i] = signed_pow43[q[i]] * gain;
    };
    // Lines past nonzero_end are zeroed first, because apply clips every band at nonzero_end and
    // never writes them.
    for (int i = nonzero_end; i < 576; ++i) xr[i] = 0.0f;
    const bool is_short = g.window_switching && g.block_type == 2;
    int line = 0;
    if (!is_short || g.mixed_block) {
        const int long_end = is_short ? 36 : 576;
        for (int sfb = 0; sfb < 22 && line < long_end; ++sfb) {
            int end = bands.long_bounds[sfb + 1];
            if (end > long_end) end = long_end;
            // Band 21 has no transmitted scale factor and uses 0, plus pretab when preflag is set.
            int s = sfb < 21 ? sf.long_sf[sfb] : 0;
            if (g.preflag) s += kLayer3Pretab[sfb];
            const int quarters = base - 2 * sf_shift * s;
            apply(line, end, gain_from_quarters(quarters));
            line = end;
        }
        if (!is_short) return;
    }
    // Short bands: values run band by band, window by window.
    const int first = g.mixed_block ? 3 : 0;
    line = bands.short_bounds[first] * 3;
    for (int sfb = first; sfb < 13; ++sfb) {
        const int width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
        for (int w = 0; w < 3; ++w) {
            const int s = sfb < 12 ? sf.short_sf[sfb][w] : 0;
            const int quarters = base - 8 * g.subblock_gain[w] - 2 * sf_shift * s;
            apply(line, line + width, gain_from_quarters(quarters));
            line += width;
        }
    }
}

// Stereo processing of one granule (joint stereo): intensity and middle/side.
void process_stereo(Layer3Core* core, const Layer3Frame& frame, const Layer3GranuleChannel& gr,
                    const GranuleScaleFactors& right_sf, const ScaleFactorBands& bands) {
    // Called only for joint stereo with a non-zero mode_extension, after both channels are
    // requantised.
    const bool ms = (frame.mode_extension & 2) != 0;
    const bool intensity = (frame.mode_extension & 1) != 0;
    float* left = core->spectrum[0];
    float* right = core->spectrum[1];
    const bool mpeg1 = frame.version_code == 0;
    const RequantTables& t = requant_tables();
    // The intensity scale is the low bit of the right channel's scalefac_compress, which
    // read_scale_factors_lsf dropped before splitting.
    const int intensity_scale = gr.scalefac_compress & 1;
    constexpr float kInvSqrt2 = 0.70710678118654752f;

    if (!intensity) {
        if (!ms) return;
        // Middle/side must cover the larger of the two ends, and afterwards both channels may be
        // non-zero up to that end.
        const int ms_end = core->nonzero_end[0] > core->nonzero_end[1] ? core->nonzero_end[0]
                                                                       : core->nonzero_end[1];
        for (int i = 0; i < ms_end; ++i) {
            const float m = left[i], s = right[i];
            left[i] = (m + s) * kInvSqrt2;
            right[i] = (m - s) * kInvSqrt2;
        }
        core->nonzero_end[0] = core->nonzero_end[1] = ms_end;
        return;
    }
    // Per line: 1 = intensity, 0 = not (middle/side or plain).
    bool is_line[576];
    float factor_left[576], factor_right[576];
    for (int i = 0; i < 576; ++i) is_line[i] = false;

    auto band_factors = [&](int pos, int max_value, float* fl, float* fr) -> bool {
        if (mpeg1) {
            if (pos < 0 || pos >= 7) return false;
            *fl = t.intensity_mpeg1[pos][0];
            *fr = t.intensity_mpeg1[pos][1];
            return true;
        }
        // LSF positions equal to the band's largest value, and MPEG-1 positions of 7 or more, mean
        // the band is not intensity-coded.
        if (pos == max_value || pos < 0 || pos > 31) return false;
        *fl = t.intensity_lsf[intensity_scale][pos][0];
        *fr = t.intensity_lsf[intensity_scale][pos][1];
        return true;
    };
    auto mark = [&](int start, int end, int pos, int max_value) {
        float fl = 1.0f, fr = 1.0f;
        if (!band_factors(pos, max_value, &fl, &fr)) return;
        for (int i = start; i < end; ++i) {
            is_line[i] = true;
            factor_left[i] = fl;
            factor_right[i] = fr;
        }
    };

    {
        const bool is_short = gr.window_switching && gr.block_type == 2;
        bool long_part_intensity = !is_short;
        if (is_short) {
            const int first = gr.mixed_block ? 3 : 0;
            bool any_short_nonzero = false;
            for (int w = 0; w < 3; ++w) {
                // Highest short band of this window with a non-zero right value.
                int top = first - 1;
                // For each window, scans down from band 12 and stops at the first band holding a
                // non-zero right value. Only the bands above it become intensity-coded.
                for (int sfb = 12; sfb >= first && top < first; --sfb) {
                    const int width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
                    const int start = bands.short_bounds[sfb] * 3 + w * width;
                    for (int i = start; i < start + width; ++i)
                        if (right[i] != 0.0f) {
                            top = sfb;
                            break;
                        }
                }
                if (top >= first) any_short_nonzero = true;
                for (int sfb = top + 1; sfb < 13; ++sfb) {
                    const int width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
                    const int start = bands.short_bounds[sfb] * 3 + w * width;
                    // Band 12 has no scale factor of its own and reuses band 11's position.
                    const int band = sfb < 12 ? sfb : 11;
                    mark(start, start + width, right_sf.short_sf[band][w],
                         right_sf.short_max[band]);
                }
            }
            // In a mixed block, the long part becomes intensity-coded only if no short window had
            // any non-zero right data.
            if (gr.mixed_block && !any_short_nonzero) long_part_intensity = true;
        }
        if (long_part_intensity) {
            const int long_end = is_short ? 36 : 576;
            int last_nonzero = -1;
            for (int i = long_end - 1; i >= 0; --i)
                if (right[i] != 0.0f) {
                    last_nonzero = i;
                    break;
                }
            for (int sfb = 0; sfb < 22; ++sfb) {
                const int start = bands.long_bounds[sfb];
                int end = bands.long_bounds[sfb + 1];
                if (start >= long_end) break;
                if (end > long_end) end = long_end;
                // A band containing the last non-zero right line, or any line below it, stays as
                // it is. Only bands that are wholly above it are intensity-coded.
                if (start <= last_nonzero) continue;
                const int band = sfb < 21 ? sfb : 20;
                mark(start, end, right_sf.long_sf[band], right_sf.long_max[band]);
            }
        }
    }

    int end =
        core->nonzero_end[0] > core->nonzero_end[1] ? core->nonzero_end[0] : core->nonzero_end[1];
    for (int i = 0; i < end; ++i) {
        // Intensity lines take both outputs from the left (sum) value alone. Other lines get the
        // middle/side butterfly if it is enabled, or stay unchanged.
        if (is_line[i]) {
            const float m = left[i];
            left[i] = m * factor_left[i];
            right[i] = m * factor_right[i];
        } else if (ms) {
            const float m = left[i], s = right[i];
            left[i] = (m + s) * kInvSqrt2;
            right[i] = (m - s) * kInvSqrt2;
        }
    }
    core->nonzero_end[0] = core->nonzero_end[1] = end;
}

}  // namespace

void layer3_core_reset(Layer3Core* core) {
    init_all_tables();
    // The memset relies on Layer3Core being plain data. synthesis_reset runs afterwards so its
    // initial state survives.
    std::memset(core, 0, sizeof(*core));
    synthesis_reset(&core->synthesis);
}

int layer3_decode_frame(Layer3Core* core, const Layer3Frame& frame, const Layer3SideInfo& side_in,
                        const std::uint8_t* main_data, int main_data_bytes,
                        const Layer3Output& out) {
    // A local copy, because read_scale_factors_lsf rewrites preflag.
    Layer3SideInfo side = side_in;
    const bool mpeg1 = frame.version_code == 0;
    // Rows are version × 3 + rate index; for example, MPEG-2 at index 1 uses row 4. Any index past
    // the nine rows falls back to row 0.
    const int table_index = frame.version_code * 3 + frame.samplerate_index;
    const ScaleFactorBands& bands = kScaleFactorBands[table_index < 9 ? table_index : 0];
    const int channels = frame.channels;
    Layer3BitReader bits(main_data, main_data_bytes);
    int q[576];
    int samples_written = 0;
    for (int gr = 0; gr < frame.granules; ++gr) {
        GranuleScaleFactors sf[2];
        std::memset(sf, 0, sizeof(sf));
        for (int ch = 0; ch < channels; ++ch) {
            Layer3GranuleChannel& g = side.granule[gr][ch];
            const int part2_start = bits.position_bits();
            // Each channel's part2 starts wherever the reader stands, and part2_3_length fixes
            // where the next channel begins.
            const int part3_end = part2_start + g.part2_3_length;
            if (mpeg1) {
                read_scale_factors_mpeg1(bits, g, side, gr, ch, core->scalefac[ch], &sf[ch]);
            } else {
                const bool intensity_right =
                    ch == 1 && frame.mode == 1 && (frame.mode_extension & 1) != 0;
                read_scale_factors_lsf(bits, g, intensity_right, &sf[ch]);
            }
            int nonzero_end = 0;
            // If the scale factors alone used more than part2_3_length, Huffman decoding is
            // skipped and the channel is silent.
            if (bits.position_bits() <= part3_end)
                nonzero_end = read_huffman(bits, g, bands, part3_end, q);
            else
                std::memset(q, 0, sizeof(q));
            core->nonzero_end[ch] = nonzero_end;
            requantise(g, sf[ch], bands, q, nonzero_end, core->spectrum[ch]);
            // Skip stuffing (or step back over an overrun) to the next granule's data.
            const int pos = bits.position_bits();
            if (pos < part3_end) {
                int rest = part3_end - pos;
                while (rest > 0) {
                    // Skips in chunks of at most 24 bits, which stays within what a single refill
                    // guarantees.
                    const int n = rest > 24 ? 24 : rest;
                    bits.skip(n);
                    rest -= n;
                }
            } else if (pos > part3_end) {
                // An overrun means corrupt data; restart reading at the declared end.
                Layer3BitReader again(main_data, main_data_bytes);
                int skip = part3_end;
                while (skip > 0) {
                    const int n = skip > 24 ? 24 : skip;
                    again.skip(n);
                    skip -= n;
                }
                bits = again;
            }
        }
        // Stereo runs only after both channels of the granule are decoded, because intensity
        // builds the right channel from the left.
        if (channels == 2 && frame.mode == 1 && frame.mode_extension != 0)
            process_stereo(core, frame, side.granule[gr][1], sf[1], bands);
        for (int ch = 0; ch < channels; ++ch)
            layer3_hybrid_granule(core, ch, side.granule[gr][ch], bands, core->nonzero_end[ch]);
        samples_written += layer3_synthesise_granule(core, frame, out, gr);
    }
    return samples_written;
}

int layer3_conceal_frame(Layer3Core* core, const Layer3Frame& frame, const Layer3Output& out) {
    // A zeroed side entry is a normal long block, so the IMDCT only releases the overlap left from
    // the previous granule. With an all-zero spectrum, the scale-factor band table has no effect.
    Layer3GranuleChannel silent{};
    int samples_written = 0;
    for (int gr = 0; gr < frame.granules; ++gr) {
        for (int ch = 0; ch < frame.channels; ++ch) {
            std::memset(core->spectrum[ch], 0, sizeof(core->spectrum[ch]));
            // nonzero_end 0 tells the hybrid stage that the whole spectrum is zero.
            core->nonzero_end[ch] = 0;
            layer3_hybrid_granule(core, ch, silent, kScaleFactorBands[0], 0);
        }
        samples_written += layer3_synthesise_granule(core, frame, out, gr);
    }
    return samples_written;
}

}  // namespace karivo::mp3
