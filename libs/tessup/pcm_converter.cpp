/*
 * Converts interleaved 16-bit PCM between sample rates and channel counts, streaming through a
 * libsoxr resampler. init validates the settings, allocates one feed of input and one chunk of
 * output, and builds the resampler, which prime then runs silence through. convert gathers input
 * into whole feeds, downmixing stereo to mono on the way, and hands each full feed to resample.
 * resample drops leftover priming silence and passes frames to emit for the output channel layout.
 * At a ratio of exactly 1 no resampler exists, and each gathered piece goes straight to emit.
 */
#include "libs/tessup/pcm_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "libs/tessup/pcm16.h"

namespace karivo::tessup {

namespace {
// The resampler always takes input in pieces of kFeedFrames: its internal queues then
// run through one repeating pattern, which priming takes to its full size once.
constexpr std::size_t kFeedFrames = 512;
constexpr std::size_t kPrimeFeeds = 256;
constexpr std::size_t kWorkOutFrames = 8 * 4096;  // output frames per resampler call
constexpr int kTailFrames = 8192;                 // held-back frames a flush may add
}  // namespace

PcmConverter::~PcmConverter() { close(); }

void PcmConverter::close() {
    if (resampler_) soxr_delete(resampler_);
    resampler_ = nullptr;
    src_channels_ = out_channels_ = work_channels_ = 0;
    std::vector<std::int16_t>().swap(work_in_);
    std::vector<std::int16_t>().swap(work_out_);
}

int PcmConverter::init(double ratio, int quality, int src_channels) {
    close();
    // The negated range test also rejects a NaN ratio, since every comparison with NaN is false.
    if (!(ratio >= 0.125 && ratio <= 8.0) || quality < 0 || quality > 2 || src_channels < 1 ||
        src_channels > 2)
        return -1;
    ratio_ = ratio;
    quality_ = quality;
    src_channels_ = src_channels;
    out_channels_ = src_channels;
    bits_ok_ = true;
    // Both buffers hold two values per frame, so a later change of working channels never resizes
    // them.
    work_in_.assign(kFeedFrames * 2, 0);
    work_out_.assign(kWorkOutFrames * 2, 0);
    if (!make_resampler()) {
        close();
        return -1;
    }
    // Example, stereo at ratio 8: 147456 / 4 = 36864 input frames, 294912 + 8192 = 303104 output
    // frames, x 4 bytes = 1212416, / 6 rounded up gives 202070. Output is always counted as two
    // channels, so the bound still holds after set_out_channels(2) on mono input.
    const double max_in_frames = static_cast<double>(kMaxInputBytes) / (2.0 * src_channels);
    const double max_out_frames = std::ceil(max_in_frames * ratio) + kTailFrames;
    const double max_out_bytes = max_out_frames * 2 * 2;  // up to two output channels
    return static_cast<int>(std::ceil(max_out_bytes / 6.0));
}

bool PcmConverter::set_out_channels(int out_channels) {
    if (!ready() || out_channels < 1 || out_channels > 2) return false;
    out_channels_ = out_channels;
    // The resampler runs on min(source, output) channels: rebuild it only when that
    // changes, and otherwise start the stream afresh.
    if (std::min(src_channels_, out_channels_) != work_channels_) return make_resampler();
    // fresh_ spares the re-prime when nothing has been converted since the last prime, as the
    // resampler then holds only priming silence. Without a resampler (ratio 1) there is no history
    // to clear.
    if (resampler_ && !fresh_) {
        soxr_clear(resampler_);
        prime();
    }
    return true;
}

bool PcmConverter::make_resampler() {
    if (resampler_) soxr_delete(resampler_);
    resampler_ = nullptr;
    work_channels_ = std::min(src_channels_, out_channels_);
    if (ratio_ == 1.0) return true;  // channel change only
    static const unsigned long kRecipes[] = {SOXR_HQ, SOXR_MQ, SOXR_LQ};
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t io_exact = io;
    io_exact.flags |= SOXR_NO_DITHER;  // the same input always gives the same output
    const soxr_quality_spec_t q = soxr_quality_spec(kRecipes[quality_], 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_ =
        soxr_create(1.0, ratio_, static_cast<unsigned>(work_channels_), &error, &io_exact, &q, &rt);
    // A reported error and a null handle both count as failure, and resampler_ is left null. init
    // then closes and returns -1, while set_out_channels just returns false.
    if (error || !resampler_) {
        if (resampler_) soxr_delete(resampler_);
        resampler_ = nullptr;
        return false;
    }
    prime();
    return true;
}

void PcmConverter::prime() {
    held_frames_ = 0;
    fresh_ = true;
    std::fill(work_in_.begin(), work_in_.end(), std::int16_t{0});
    std::size_t fed = 0, produced = 0;
    for (std::size_t i = 0; i < kPrimeFeeds; ++i) {
        std::size_t consumed = 0;
        // libsoxr may take less than a whole feed per call, so the rest is offered again until it
        // is taken or a call errors or makes no progress; the output lands in work_out_ and only
        // its count is kept.
        while (consumed < kFeedFrames) {
            std::size_t idone = 0, odone = 0;
            if (soxr_process(resampler_, work_in_.data(), kFeedFrames - consumed, &idone,
                             work_out_.data(), kWorkOutFrames, &odone))
                break;
            consumed += idone;
            produced += odone;
            if (idone == 0 && odone == 0) break;
        }
        fed += consumed;
    }
    // The output runs in step with the input: the silence fed in accounts for
    // ratio x its length of output, of which `produced` came out already.
    const double owed = std::round(static_cast<double>(fed) * ratio_);
    skip_frames_ =
        owed > static_cast<double>(produced) ? static_cast<std::size_t>(owed) - produced : 0;
}

std::size_t PcmConverter::emit(const std::int16_t* frames, std::size_t count, unsigned char* out,
                               std::size_t max_out_frames) {
    count = std::min(count, max_out_frames);
    // Equal counts cover mono to mono, stereo to stereo, and a stereo source with mono output,
    // which convert has already downmixed. store16 writes byte by byte, so out need not be
    // aligned.
    if (work_channels_ == out_channels_) {
        const std::size_t values = count * static_cast<std::size_t>(out_channels_);
        for (std::size_t i = 0; i < values; ++i) store16(out + 2 * i, frames[i]);
    } else {  // mono working signal to stereo output
        for (std::size_t i = 0; i < count; ++i) {
            store16(out + 4 * i, frames[i]);
            store16(out + 4 * i + 2, frames[i]);
        }
    }
    return count;
}

std::size_t PcmConverter::resample(const std::int16_t* in, std::size_t frames, unsigned char* out,
                                   std::size_t max_out_frames) {
    const std::size_t out_frame_bytes = 2 * static_cast<std::size_t>(out_channels_);
    const std::size_t wc = static_cast<std::size_t>(work_channels_);
    std::size_t consumed = 0, written = 0;
    for (;;) {
        const std::size_t olen = std::min(kWorkOutFrames, max_out_frames - written);
        if (olen == 0) break;
        std::size_t idone = 0, odone = 0;
        // A null `in` passes a null pointer with length 0, which libsoxr takes as end of input and
        // answers by flushing what it holds.
        const std::int16_t* src = in ? in + consumed * wc : nullptr;
        const soxr_error_t error = soxr_process(resampler_, src, in ? frames - consumed : 0, &idone,
                                                work_out_.data(), olen, &odone);
        if (error) break;
        consumed += idone;
        // Priming silence is cut from the front: with skip_frames_ = 2144 and odone = 1000, all
        // 1000 frames are dropped and 1144 are left for later calls.
        const std::size_t skip = std::min(skip_frames_, odone);
        skip_frames_ -= skip;
        written += emit(work_out_.data() + skip * wc, odone - skip, out + written * out_frame_bytes,
                        max_out_frames - written);
        if (odone == olen) continue;           // output full: more may be waiting
        if (!in || consumed >= frames) break;  // everything taken in and drained
        if (idone == 0 && odone == 0) break;
    }
    return written;
}

int PcmConverter::convert(const unsigned char* in, int in_bytes, unsigned char* out,
                          int out_capacity, bool more) {
    if (!ready() || !bits_ok_ || in_bytes < 0 || out_capacity < 0 || !out || (!in && in_bytes > 0))
        return -1;
    const std::size_t src_frame_bytes = 2 * static_cast<std::size_t>(src_channels_);
    const std::size_t out_frame_bytes = 2 * static_cast<std::size_t>(out_channels_);
    const std::size_t in_frames = static_cast<std::size_t>(in_bytes) / src_frame_bytes;
    const std::size_t max_out_frames = static_cast<std::size_t>(out_capacity) / out_frame_bytes;
    const std::size_t wc = static_cast<std::size_t>(work_channels_);
    if (in_frames > 0) fresh_ = false;
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < in_frames && written < max_out_frames;) {
        // Gather whole feeds for the resampler; without one, pass each piece on.
        const std::size_t at = resampler_ ? held_frames_ : 0;
        // With a resampler, a piece tops up the feed held from earlier calls. Example:
        // held_frames_ = 300 and 1000 input frames give pieces of 212 and 512, with 276 left held.
        // Without a resampler, each piece starts at the front of work_in_.
        const std::size_t n = std::min(kFeedFrames - at, in_frames - pos);
        const unsigned char* p = in + pos * src_frame_bytes;
        std::int16_t* dst = work_in_.data() + at * wc;
        if (work_channels_ == src_channels_) {
            for (std::size_t i = 0; i < n * wc; ++i) dst[i] = load16(p + 2 * i);
        } else {  // stereo source to mono: the mean of both, truncated toward zero
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = static_cast<std::int16_t>((load16(p + 4 * i) + load16(p + 4 * i + 2)) / 2);
        }
        pos += n;
        unsigned char* o = out + written * out_frame_bytes;
        if (!resampler_) {
            written += emit(work_in_.data(), n, o, max_out_frames - written);
        } else if ((held_frames_ += n) == kFeedFrames) {
            written += resample(work_in_.data(), kFeedFrames, o, max_out_frames - written);
            held_frames_ = 0;
        }
    }
    // End of stream: the partial feed is the only input resampled in a size other than
    // kFeedFrames, and the null call after it releases the resampler's tail.
    if (!more && resampler_) {
        unsigned char* o = out + written * out_frame_bytes;
        if (held_frames_ > 0)
            written += resample(work_in_.data(), held_frames_, o, max_out_frames - written);
        o = out + written * out_frame_bytes;
        written += resample(nullptr, 0, o, max_out_frames - written);
        // Clearing and re-priming restores the state init left, including skip_frames_, so the
        // next stream starts like the first.
        soxr_clear(resampler_);
        prime();
    }
    return static_cast<int>(written * out_frame_bytes);
}

}  // namespace karivo::tessup
