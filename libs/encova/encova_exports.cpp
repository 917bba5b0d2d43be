// The C exports: one process-wide encoding stream, re-initialised by every init.
#include <atomic>

#include "libs/encova/encoder_stream.h"
#include "libs/encova/encova.h"

using karivo::encova::BitrateMode;
using karivo::encova::EncoderConfig;
using karivo::encova::EncoderStream;

namespace {

// A function-local static, built on first use; its destructor closes any open encoder at exit.
EncoderStream& stream() {
    static EncoderStream instance;
    return instance;
}

// Read only when an init runs, so a change applies to the next stream, not the current one.
std::atomic<bool> g_write_tag{true};

int start(EncoderConfig config, int* frame_samples, int* out_capacity) {
    // The tag setting overrides whatever the config carried.
    config.write_tag = g_write_tag.load();
    return stream().init(config, frame_samples, out_capacity) ? 0 : -1;
}

}  // namespace

// CBR at cbr_kbps; mpeg_version goes unused.
int encovainit_new(int* frame_samples, int* out_capacity, int sample_rate, int cbr_kbps,
                   int channels, int /*mpeg_version: follows from sample_rate*/) {
    EncoderConfig c;
    c.mode = BitrateMode::kCbr;
    c.sample_rate = sample_rate;
    c.channels = channels;
    c.cbr_kbps = cbr_kbps;
    return start(c, frame_samples, out_capacity);
}

// cbr_kbps and mpeg_version are unused; init clamps the quality to 0..9 and swaps a reversed
// min/max.
int encovainit_vbr(int* frame_samples, int* out_capacity, int sample_rate, int /*cbr_kbps*/,
                   int channels, int /*mpeg_version*/, int vbr_quality, int vbr_min_kbps,
                   int vbr_max_kbps) {
    EncoderConfig c;
    c.mode = BitrateMode::kVbr;
    c.sample_rate = sample_rate;
    c.channels = channels;
    c.vbr_quality = vbr_quality;
    c.vbr_min_kbps = vbr_min_kbps;
    c.vbr_max_kbps = vbr_max_kbps;
    return start(c, frame_samples, out_capacity);
}

// Only abr_kbps sets the rate; the CBR and version arguments are unused.
int encovainit_abr(int* frame_samples, int* out_capacity, int sample_rate, int /*cbr_kbps*/,
                   int channels, int /*mpeg_version*/, int abr_kbps) {
    EncoderConfig c;
    c.mode = BitrateMode::kAbr;
    c.sample_rate = sample_rate;
    c.channels = channels;
    c.abr_kbps = abr_kbps;
    return start(c, frame_samples, out_capacity);
}

int encovacode(const short* pcm, int samples, unsigned char* out) {
    return stream().code(pcm, samples, out);
}

int encovaend(unsigned char* out) { return stream().end(out); }

int encova_vbrheader(const char* path) { return stream().finish_file(path); }

// Any nonzero value turns the tag on.
void encova_set_tag(int on) { g_write_tag.store(on != 0); }
