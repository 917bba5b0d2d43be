// Ctessup: the exported class, a thin front over the filters and the converter.
#include "libs/tessup/tessup.h"

#include <cstring>

#include "libs/tessup/biquad_filter.h"
#include "libs/tessup/pcm_converter.h"

using karivo::tessup::BiquadFilter;
using karivo::tessup::BiquadKind;
using karivo::tessup::PcmConverter;

// Holds the instance's two filters and its converter behind one pointer, so the exported header
// only declares the type.
struct TessupState {
    BiquadFilter low_pass;
    BiquadFilter high_pass;
    PcmConverter converter;
};

namespace {

// Argument checks come first. An inactive filter then returns the byte count untouched without
// checking channels; only an active one must match its set-up channel count. A trailing partial
// frame is left unfiltered but still counted in the return.
int filter_block(BiquadFilter& filter, unsigned char* data, int bytes, int channels, int bits) {
    if (bits != 16 || bytes < 0 || (!data && bytes > 0)) return -1;
    if (!filter.active()) return bytes;
    if (channels != filter.channels()) return -1;
    const int frames = bytes / (2 * channels);
    filter.process(data, frames);
    return bytes;
}

}  // namespace

Ctessup::Ctessup() : state_(new TessupState) {}

Ctessup::~Ctessup() { delete state_; }

int Ctessup::set_low_filter(int cutoff_hz, float factor, int sample_rate, int channels) {
    return state_->low_pass.design(BiquadKind::kLowPass, cutoff_hz, factor, sample_rate, channels)
               ? 0
               : -1;
}

int Ctessup::set_high_filter(int cutoff_hz, float factor, int sample_rate, int channels) {
    return state_->high_pass.design(BiquadKind::kHighPass, cutoff_hz, factor, sample_rate, channels)
               ? 0
               : -1;
}

int Ctessup::low_filter_data(unsigned char* data, int bytes, int channels, int bits) {
    return filter_block(state_->low_pass, data, bytes, channels, bits);
}

int Ctessup::high_filter_data(unsigned char* data, int bytes, int channels, int bits) {
    return filter_block(state_->high_pass, data, bytes, channels, bits);
}

int Ctessup::pcm_init(double ratio, int quality, int src_channels, int bits) {
    // Any other depth also closes the converter, so a previous stream cannot keep converting after
    // a failed re-init.
    if (bits != 16) {
        state_->converter.close();
        return -1;
    }
    return state_->converter.init(ratio, quality, src_channels);
}

int Ctessup::pcm_setch(int out_channels) {
    return state_->converter.set_out_channels(out_channels) ? 0 : -1;
}

int Ctessup::pcm_setbit(int bits) {
    // The flag is stored even on failure, so convert returns -1 until pcm_setbit(16) is called.
    state_->converter.set_bits_ok(bits == 16);
    return bits == 16 ? 0 : -1;
}

int Ctessup::pcm_change(unsigned char* in, int in_bytes, unsigned char* out, int out_capacity,
                        bool more) {
    return state_->converter.convert(in, in_bytes, out, out_capacity, more);
}

int Ctessup::pcm_getch(unsigned char* in, unsigned char* out, int bytes, int channels, int channel,
                       int bits) {
    if (bits != 16 || !in || !out || bytes < 0 || channels < 1 || channel < 0 ||
        channel >= channels)
        return -1;
    const int frame_bytes = 2 * channels;
    // Example: channels = 2, channel = 1, bytes = 10 gives 2 frames. Bytes 2-3 and 6-7 go to 0-1
    // and 2-3, the trailing 2 bytes are ignored, and 4 is returned.
    const int frames = bytes / frame_bytes;
    // Forward copy: each write lands at or before the read position, so out == in works.
    for (int i = 0; i < frames; ++i)
        std::memmove(out + 2 * i, in + i * frame_bytes + 2 * channel, 2);
    return frames * 2;
}

int Ctessup::pcm_close() {
    state_->converter.close();
    return 0;
}
