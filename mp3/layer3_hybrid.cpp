// Alias reduction, IMDCT (36- and 12-point) with windowing and overlap-add, and
// frequency inversion of Layer III.
#include "mp3/layer3_hybrid.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace karivo::mp3 {

namespace {

// Holds every precomputed table of the hybrid stage in one function-local static, zero until
// build_hybrid_tables fills it, so layer3_hybrid_init must run before any granule reaches imdct36,
// imdct_short or layer3_hybrid_granule.
struct HybridTables {
    // Each pair is one alias butterfly, with cs² + ca² = 1, so the pair acts as a rotation.
    float alias_cs[8], alias_ca[8];
    float window[4][36];  // by block type; [2] is the 12-point short window (first 12)
    // The first index is the input line k and the second is the output slot r, so imdct36 adds one
    // input's row through a contiguous inner loop.
    float cos36[18][18];  // rows for outputs 0..8 and 18..26
    float cos12[12][6];
};

HybridTables& hybrid_tables() {
    static HybridTables t;
    return t;
}

// For each coefficient c, cs = 1/sqrt(1+c²) and ca = c/sqrt(1+c²); for c = -0.6, root ≈ 1.16619,
// cs ≈ 0.85749 and ca ≈ -0.51450.
void build_hybrid_tables() {
    HybridTables& t = hybrid_tables();
    const double pi = 3.14159265358979323846;
    static constexpr double kAlias[8] = {-0.6,   -0.535, -0.33,   -0.185,
                                         -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + kAlias[i] * kAlias[i]);
        t.alias_cs[i] = static_cast<float>(1.0 / root);
        t.alias_ca[i] = static_cast<float>(kAlias[i] / root);
    }
    // Row 0 is a sine over all 36 points. Row 1 rises like row 0 over 0..17, is 1 over 18..23,
    // falls as a 12-point sine half over 24..29 and is 0 from 30. Row 3 is row 1 reversed in
    // shape: 0 below 6, rising 6..11, 1 over 12..17, then the long falling half. Row 2 fills only
    // its first 12 entries.
    for (int i = 0; i < 36; ++i) {
        const double long_w = std::sin(pi / 36.0 * (i + 0.5));
        t.window[0][i] = static_cast<float>(long_w);
        double start = 0.0;
        if (i < 18)
            start = long_w;
        else if (i < 24)
            start = 1.0;
        else if (i < 30)
            start = std::sin(pi / 12.0 * (i - 18 + 0.5));
        t.window[1][i] = static_cast<float>(start);
        double stop = 0.0;
        if (i >= 18)
            stop = long_w;
        else if (i >= 12)
            stop = 1.0;
        else if (i >= 6)
            stop = std::sin(pi / 12.0 * (i - 6 + 0.5));
        t.window[3][i] = static_cast<float>(stop);
        t.window[2][i] = i < 12 ? static_cast<float>(std::sin(pi / 12.0 * (i + 0.5))) : 0.0f;
    }
    // Only 18 of the 36 outputs are tabulated; r = 9 maps to output i = 18, and imdct36 rebuilds
    // the rest by symmetry.
    for (int r = 0; r < 18; ++r) {
        const int i = r < 9 ? r : r + 9;  // outputs 0..8 and 18..26
        for (int k = 0; k < 18; ++k)
            t.cos36[k][r] = static_cast<float>(std::cos(pi / 72.0 * (2 * i + 19) * (2 * k + 1)));
    }
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 6; ++k)
            t.cos12[i][k] = static_cast<float>(std::cos(pi / 24.0 * (2 * i + 7) * (2 * k + 1)));
}

// 36 outputs of the 18-point inverse transform, from the 18 computed by symmetry. Also
// built for processors with AVX2 and FMA, picked at load time.
#if defined(__x86_64__) && !defined(KARIVO_SANITIZED)
__attribute__((target_clones("arch=haswell", "default")))
#endif
void imdct36(const float* in, float* __restrict y) {
    const HybridTables& t = hybrid_tables();
    // Zeroed, because each non-zero input adds its whole row into all 18 sums.
    float acc[18] = {};
    for (int k = 0; k < 18; ++k) {
        const float x = in[k];
        if (x == 0.0f) continue;  // high bands are mostly empty
        const float* __restrict c = t.cos36[k];
        for (int r = 0; r < 18; ++r) acc[r] += x * c[r];
    }
    for (int r = 0; r < 9; ++r) y[r] = acc[r];
    for (int r = 9; r < 18; ++r) y[r + 9] = acc[r];
    // This step and the next must follow the two copies above. y[9..17] are the negated mirror of
    // y[0..8] (y[17] = -y[0], y[9] = -y[8]), and y[27..35] mirror y[18..26] (y[35] = y[18]).
    for (int i = 0; i < 9; ++i) y[17 - i] = -y[i];
    for (int i = 18; i < 27; ++i) y[53 - i] = y[i];
}

// Three 12-point transforms of one subband's short windows, windowed and overlapped
// into 36 values.
void imdct_short(const float* in, float* z) {
    const HybridTables& t = hybrid_tables();
    // Cleared because the three windows are added with +=; z[0..5] and z[30..35] are never written
    // and stay zero.
    for (int i = 0; i < 36; ++i) z[i] = 0.0f;
    for (int w = 0; w < 3; ++w) {
        // Window w's six values sit at in + 6w, which is the layout the reorder in
        // layer3_hybrid_granule writes.
        const float* x = in + w * 6;
        for (int i = 0; i < 12; ++i) {
            const float* c = t.cos12[i];
            float sum = 0.0f;
            for (int k = 0; k < 6; ++k) sum += x[k] * c[k];
            // Window w lands at 6+6w .. 17+6w (w=0: 6..17, w=1: 12..23, w=2: 18..29), so adjacent
            // windows overlap by six and add.
            z[6 + 6 * w + i] += sum * t.window[2][i];
        }
    }
}

}  // namespace

void layer3_hybrid_init() {
    static std::once_flag once;
    // call_once runs the build exactly once, even when callers race.
    std::call_once(once, build_hybrid_tables);
}

void layer3_hybrid_granule(Layer3Core* core, int channel, const Layer3GranuleChannel& g,
                           const ScaleFactorBands& bands, int nonzero_end) {
    const HybridTables& t = hybrid_tables();
    // Both the reorder and the alias reduction rewrite the spectrum in place.
    float* xr = core->spectrum[channel];
    float* overlap = core->overlap[channel];
    const bool is_short = g.window_switching && g.block_type == 2;
    int active_subbands;

    if (is_short) {
        // Reorder the short part from band/window order to subband/window order.
        float reordered[576];
        // With a mixed block, lines below short_bounds[3]*3 keep their long order; at 44100 Hz
        // that is 12*3 = 36 lines, which are subbands 0 and 1.
        const int first_sfb = g.mixed_block ? 3 : 0;
        // line walks xr in bitstream order: each band's three windows come one after another, each
        // window `width` lines long.
        int line = bands.short_bounds[first_sfb] * 3;
        const int start = line;
        std::memcpy(reordered, xr, sizeof(float) * static_cast<std::size_t>(start));
        for (int i = start; i < 576; ++i) reordered[i] = 0.0f;
        for (int sfb = first_sfb; sfb < 13; ++sfb) {
            const int lo = bands.short_bounds[sfb];
            const int width = bands.short_bounds[sfb + 1] - lo;
            for (int w = 0; w < 3; ++w) {
                for (int i = 0; i < width; ++i, ++line) {
                    const int f = lo + i;
                    // Frequency f of window w goes to subband f/6, window slot w, position f%6; f
                    // = 13 with w = 2 gives 2*18 + 12 + 1 = 49.
                    reordered[(f / 6) * 18 + w * 6 + f % 6] = xr[line];
                }
            }
        }
        std::memcpy(xr, reordered, sizeof(reordered));
        // Only the boundary between subbands 0 and 1 (the long part) is alias-reduced; short
        // subbands get no butterflies.
        if (g.mixed_block) {
            for (int i = 0; i < 8; ++i) {
                const float a = xr[17 - i], b = xr[18 + i];
                xr[17 - i] = a * t.alias_cs[i] - b * t.alias_ca[i];
                xr[18 + i] = b * t.alias_cs[i] + a * t.alias_ca[i];
            }
        }
        active_subbands = 32;
    } else {
        // used counts the subbands that hold any non-zero line: nonzero_end = 40 gives 57/18 = 3.
        // There are 31 boundaries at most.
        int used = (nonzero_end + 17) / 18;
        if (used > 32) used = 32;
        const int boundaries = used < 31 ? used : 31;
        for (int sb = 0; sb < boundaries; ++sb) {
            float* lo = xr + 18 * sb;
            for (int i = 0; i < 8; ++i) {
                const float a = lo[17 - i], b = lo[18 + i];
                lo[17 - i] = a * t.alias_cs[i] - b * t.alias_ca[i];
                lo[18 + i] = b * t.alias_cs[i] + a * t.alias_ca[i];
            }
        }
        // The butterfly at the last boundary writes into subband `used`, so that subband must also
        // be transformed (used = 3 gives 4).
        active_subbands = used + 1 < 32 ? used + 1 : 32;
    }

    float(*slots)[32] = core->subband_slots[channel];
    float y[36];
    for (int sb = 0; sb < 32; ++sb) {
        float* mem = overlap + 18 * sb;
        float out[18];
        // With zero input the IMDCT gives zero, so the output is just the stored overlap, which is
        // then cleared.
        if (sb >= active_subbands) {
            for (int i = 0; i < 18; ++i) {
                out[i] = mem[i];
                mem[i] = 0.0f;
            }
        } else {
            int block_type = g.window_switching ? g.block_type : 0;
            // In a mixed block, subbands 0 and 1 always use the long window, whatever block_type
            // says.
            if (g.window_switching && g.mixed_block && sb < 2) block_type = 0;
            if (block_type == 2) {
                imdct_short(xr + 18 * sb, y);
                for (int i = 0; i < 18; ++i) {
                    out[i] = y[i] + mem[i];
                    mem[i] = y[18 + i];
                }
            } else {
                imdct36(xr + 18 * sb, y);
                const float* w = t.window[block_type];
                for (int i = 0; i < 18; ++i) {
                    // The first half of the windowed output plus the previous granule's tail gives
                    // this granule's samples; the windowed second half is kept for the next
                    // granule.
                    out[i] = y[i] * w[i] + mem[i];
                    mem[i] = y[18 + i] * w[18 + i];
                }
            }
        }
        // Frequency inversion: in odd subbands, odd time samples are negated.
        if (sb & 1)
            for (int i = 1; i < 18; i += 2) out[i] = -out[i];
        // Transposed to [time][subband], so each of the 18 rows is one synthesis input slot.
        for (int i = 0; i < 18; ++i) slots[i][sb] = out[i];
    }
}

int layer3_synthesise_granule(Layer3Core* core, const Layer3Frame& frame, const Layer3Output& out,
                              int granule_index) {
    const int shift = out.downsample_shift;
    // Each slot yields 32 >> shift samples per channel: 32 at shift 0, 16 at shift 1.
    const int per_slot = 32 >> shift;
    const int out_channels = out.mono ? 1 : frame.channels;
    // PCM is interleaved; granule 1 at shift 0 in stereo starts at 1*18*32*2 = 1152.
    std::int16_t* base = out.pcm + granule_index * 18 * per_slot * out_channels;
    for (int t = 0; t < 18; ++t) {
        std::int16_t* dst = base + t * per_slot * out_channels;
        // Mono output from a stereo frame mixes both channels' slots in one call.
        if (out.mono && frame.channels == 2) {
            synthesis_run_slot_mono_mix(&core->synthesis, core->subband_slots[0][t],
                                        core->subband_slots[1][t], dst, out.clamp, shift);
        } else {
            // Each channel writes at dst + ch with stride out_channels, interleaving the channels.
            for (int ch = 0; ch < out_channels; ++ch)
                synthesis_run_slot(&core->synthesis, ch, core->subband_slots[ch][t], dst + ch,
                                   out_channels, out.clamp, shift);
        }
    }
    return 18 * per_slot;
}

}  // namespace karivo::mp3
