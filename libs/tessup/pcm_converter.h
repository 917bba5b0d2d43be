// Streaming sample-rate and channel conversion of interleaved 16-bit PCM over
// libsoxr. Buffers are allocated by init(); convert() only works in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace karivo::tessup {

class PcmConverter {
public:
    // The most input one convert() call is sized for: 32 MPEG-1 stereo frames.
    static constexpr int kMaxInputBytes = 32 * 1152 * 2 * 2;

    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // ratio = output rate / input rate (1/8..8), quality 0..2, src_channels 1..2.
    // Returns the block size n (6 x n output bytes hold the conversion of
    // kMaxInputBytes), or -1. Allocates.
    int init(double ratio, int quality, int src_channels);
    // Output channel count 1 or 2; re-creates the resampler for the channels it
    // works on. Returns false for other counts or before init.
    bool set_out_channels(int out_channels);
    void set_bits_ok(bool ok) { bits_ok_ = ok; }
    // See Ctessup::pcm_change. No allocation, except at the end of a stream
    // (more = false), where the resampler is made ready for the next one.
    int convert(const unsigned char* in, int in_bytes, unsigned char* out, int out_capacity,
                bool more);
    void close();
    bool ready() const { return src_channels_ > 0; }

private:
    bool make_resampler();
    // Runs silence through a new resampler so that libsoxr sizes its queues now
    // rather than inside convert(), and notes how much of the output that follows
    // is still that silence (skip_frames_).
    void prime();
    // Runs `frames` working-channel frames (nullptr: end of input) through the
    // resampler into out; returns frames written, at most max_out_frames.
    std::size_t resample(const std::int16_t* in, std::size_t frames, unsigned char* out,
                         std::size_t max_out_frames);
    // Writes working-channel frames to out in the output channel layout.
    std::size_t emit(const std::int16_t* frames, std::size_t count, unsigned char* out,
                     std::size_t max_out_frames);

    soxr* resampler_ = nullptr;
    double ratio_ = 1.0;
    int quality_ = 0;
    int src_channels_ = 0;
    int out_channels_ = 0;
    int work_channels_ = 0;  // channels the resampler runs on: min(src, out)
    bool bits_ok_ = true;
    std::size_t skip_frames_ = 0;         // priming silence still to drop from the output
    std::size_t held_frames_ = 0;         // input in work_in_ waiting for a whole feed
    bool fresh_ = false;                  // primed, and no input since
    std::vector<std::int16_t> work_in_;   // one feed of input in working channels
    std::vector<std::int16_t> work_out_;  // one chunk of resampled working frames
};

}  // namespace karivo::tessup
