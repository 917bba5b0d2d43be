// Polyphase synthesis: matrixing with a fast DCT, then the windowed sum over the
// last 16 matrixed blocks.
#include "mp3/polyphase_synthesis.h"

#include <cmath>
#include <cstring>

#include "mp3/synthesis_window.h"

namespace karivo::mp3 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Factors 1 / (2 cos((2k + 1) pi / (2n))) of the DCT's odd half, for n = 32, 16, 8, 4, 2.
struct DctFactors {
    float f32[16], f16[8], f8[4], f4[2], f2[1];
    DctFactors() {
        fill(f32, 32);
        fill(f16, 16);
        fill(f8, 8);
        fill(f4, 4);
        fill(f2, 2);
    }
    static void fill(float* f, int n) {
        for (int k = 0; k < n / 2; ++k)
            f[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * kPi / (2.0 * n)));
    }
    const float* get(int n) const {
        switch (n) {
            case 32:
                return f32;
            case 16:
                return f16;
            case 8:
                return f8;
            case 4:
                return f4;
            default:
                return f2;
        }
    }
};

// Built during static initialisation, so the hot path needs no guard.
const DctFactors kDctFactors;

const DctFactors& dct_factors() { return kDctFactors; }

// out[m] = sum_k in[k] cos((2k + 1) m pi / (2N)), m = 0..N-1, by even/odd splitting.
template <int N>
[[gnu::always_inline]] inline void dct2(const float* in, float* out, const DctFactors& f) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int H = N / 2;
        float a[H], b[H], ea[H], eb[H];
        const float* factor = N == 32   ? f.f32
                              : N == 16 ? f.f16
                              : N == 8  ? f.f8
                              : N == 4  ? f.f4
                                        : f.f2;
        for (int k = 0; k < H; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * factor[k];
        }
        dct2<H>(a, ea, f);
        dct2<H>(b, eb, f);
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = ea[m];
            out[2 * m + 1] = eb[m] + eb[m + 1];
        }
        out[N - 2] = ea[H - 1];
        out[N - 1] = eb[H - 1];
    }
}

// Matrixes n subband samples into the 2n values of one block:
// v[i] = sum_k cos((n/2 + i)(2k + 1) pi / (2n)) s[k].
template <int N>
[[gnu::always_inline]] inline void matrix_block(const float* subband, float* v) {
    float c[N];
    dct2<N>(subband, c, dct_factors());
    constexpr int Q = N / 2;
    for (int i = 0; i < Q; ++i) v[i] = c[Q + i];
    v[Q] = 0.0f;
    for (int i = Q + 1; i < 3 * Q; ++i) v[i] = -c[3 * Q - i];
    for (int i = 3 * Q; i < 2 * N; ++i) v[i] = -c[i - 3 * Q];
}

// Window of the reduced filter bank: every r-th coefficient. With the matrixing of n
// bands this keeps the pass-band gain (within about 0.5 dB). Built once.
struct ReducedWindows {
    float w16[256];
    float w8[128];
    ReducedWindows() {
        for (int i = 0; i < 256; ++i) w16[i] = kSynthesisWindow[i * 2];
        for (int i = 0; i < 128; ++i) w8[i] = kSynthesisWindow[i * 4];
    }
};

const ReducedWindows& reduced_windows() {
    static const ReducedWindows windows;
    return windows;
}

// The windowed sum over the 16 blocks of the ring for n bands (in 16-bit units). The
// full-rate case runs 16 million times for ten minutes of stereo sound, so it is also
// built for processors with AVX2 and FMA and picked at load time.
template <int N>
[[gnu::always_inline]] inline void window_sum(const float* ring, int newest, const float* window,
                                              float* __restrict sum) {
    constexpr int kBlock = 2 * N;
    float acc[N];
    for (int j = 0; j < N; ++j) acc[j] = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float* __restrict even = ring + ((newest + 2 * i) & 15) * kBlock;
        const float* __restrict odd = ring + ((newest + 2 * i + 1) & 15) * kBlock + N;
        const float* __restrict w_even = window + kBlock * i;
        const float* __restrict w_odd = w_even + N;
        for (int j = 0; j < N; ++j) acc[j] += w_even[j] * even[j] + w_odd[j] * odd[j];
    }
    for (int j = 0; j < N; ++j) sum[j] = acc[j] * 32768.0f;
}

#if defined(__x86_64__) && !defined(KARIVO_SANITIZED)
__attribute__((target_clones("arch=haswell", "default")))
#endif
void window_sum_32(const float* ring, int newest, float* sum) {
    window_sum<32>(ring, newest, kSynthesisWindow, sum);
}

// Computes the n output values of one channel into `sum` (in 16-bit units).
template <int N>
void synthesis_sums(PolyphaseSynthesis* s, int channel, const float* subband, float* sum) {
    constexpr int kBlock = 2 * N;
    float* ring = s->ring[channel];
    const int newest = (s->block_index[channel] + 15) & 15;
    s->block_index[channel] = newest;
    matrix_block<N>(subband, ring + newest * kBlock);
    if constexpr (N == 32)
        window_sum_32(ring, newest, sum);
    else
        window_sum<N>(ring, newest, N == 16 ? reduced_windows().w16 : reduced_windows().w8, sum);
}

void run_sums(PolyphaseSynthesis* s, int channel, const float* subband, float* sum, int shift) {
    if (shift == 1)
        synthesis_sums<16>(s, channel, subband, sum);
    else if (shift == 2)
        synthesis_sums<8>(s, channel, subband, sum);
    else
        synthesis_sums<32>(s, channel, subband, sum);
}

}  // namespace

void synthesis_reset(PolyphaseSynthesis* synthesis) {
    std::memset(synthesis, 0, sizeof(*synthesis));
    (void)dct_factors();
    (void)reduced_windows();
}

void synthesis_run_slot(PolyphaseSynthesis* synthesis, int channel, const float* subband,
                        std::int16_t* out, int stride, PcmClamp clamp, int downsample_shift) {
    float sum[32];
    if (downsample_shift < 0 || downsample_shift > 2) downsample_shift = 0;
    run_sums(synthesis, channel & 1, subband, sum, downsample_shift);
    const int n = 32 >> downsample_shift;
    const float low = clamp == PcmClamp::kFull ? -32768.0f : -32767.0f;
    for (int j = 0; j < n; ++j) {
        // Clamp, then truncate toward zero (the conversion's own rounding mode).
        float v = sum[j] < low ? low : sum[j];
        v = v > 32767.0f ? 32767.0f : v;
        out[j * stride] = static_cast<std::int16_t>(v);
    }
}

void synthesis_run_slot_mono_mix(PolyphaseSynthesis* synthesis, const float* subband_left,
                                 const float* subband_right, std::int16_t* out, PcmClamp clamp,
                                 int downsample_shift) {
    float left[32], right[32];
    if (downsample_shift < 0 || downsample_shift > 2) downsample_shift = 0;
    run_sums(synthesis, 0, subband_left, left, downsample_shift);
    run_sums(synthesis, 1, subband_right, right, downsample_shift);
    const int n = 32 >> downsample_shift;
    for (int j = 0; j < n; ++j) out[j] = pcm_from_float(0.5f * (left[j] + right[j]), clamp);
}

}  // namespace karivo::mp3
