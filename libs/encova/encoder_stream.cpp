/*
 * Wraps one lame encoder. init configures it by bit-rate mode and sizes its buffers. code stages
 * interleaved samples into whole sample frames and appends lame's output to a pending queue.
 * hand_out releases whole MP3 frames from the front of that queue, in pieces of at most
 * kMaxOutBytes. end flushes the encoder once and keeps handing out what is left, and finish_file
 * appends the rest to a file and overwrites its first frame with lame's tag frame. A stereo value
 * without its pair is carried into the next call, and after the flush code only hands out.
 */
#include "libs/encova/encoder_stream.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libs/encova/mp3_frame_length.h"

namespace karivo::encova {

namespace {

void quiet(const char*, va_list) {}  // lame's messages would go to stderr

// Extra room for lame's flush output, 7200 + 4096 = 11296 bytes; pending_ starts at 16 × 11296 =
// 180736 bytes.
constexpr std::size_t kFlushBytes = 7200 + 4096;

// Frame size used until lame reports its own: 576 per channel below 32 kHz, else 1152, so 44100 Hz
// stereo gives 2304 and 22050 Hz mono gives 576.
int fallback_frame_samples(int sample_rate, int channels) {
    const int per_channel = sample_rate > 0 && sample_rate < 32000 ? 576 : 1152;
    return per_channel * (channels == 1 ? 1 : 2);
}

// Output bound for one frame's samples: 2304 gives 2304 + 576 + 7200 = 10080 bytes.
int capacity_for(int frame_samples) { return frame_samples + frame_samples / 4 + 7200; }

// Offset of the first byte after an ID3v2 tag at the start of the file, or 0.
long id3v2_end(std::FILE* f) {
    unsigned char h[10];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, 10, f) != 10) return 0;
    if (std::memcmp(h, "ID3", 3) != 0) return 0;
    // The tag size is four 7-bit groups: bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the tag
    // ends at 10 + 257 = 267.
    const long size = (long(h[6] & 0x7F) << 21) | (long(h[7] & 0x7F) << 14) |
                      (long(h[8] & 0x7F) << 7) | long(h[9] & 0x7F);
    // Flag bit 0x10 in byte 5 adds a 10-byte footer.
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

EncoderStream::~EncoderStream() { close(); }

// The flush, carry and pending state are reset with the encoder, so a later init starts with
// nothing carried or pending.
void EncoderStream::close() {
    if (lame_) lame_close(lame_);
    lame_ = nullptr;
    flushed_ = false;
    has_carry_ = false;
    pending_bytes_ = 0;
}

bool EncoderStream::init(const EncoderConfig& c, int* frame_samples, int* out_capacity) {
    close();
    // The out-values are set before any check, so even a refused configuration leaves the caller
    // usable sizes.
    frame_samples_ = fallback_frame_samples(c.sample_rate, c.channels);
    if (frame_samples) *frame_samples = frame_samples_;
    if (out_capacity) *out_capacity = capacity_for(frame_samples_);
    // Rates outside 8000..48000 Hz and channel counts other than 1 or 2 are refused before lame is
    // created.
    if (c.mode == BitrateMode::kInvalid || c.sample_rate < 8000 || c.sample_rate > 48000 ||
        c.channels < 1 || c.channels > 2)
        return false;

    lame_ = lame_init();
    if (!lame_) return false;
    lame_set_errorf(lame_, quiet);
    lame_set_debugf(lame_, quiet);
    lame_set_msgf(lame_, quiet);
    lame_set_in_samplerate(lame_, c.sample_rate);
    lame_set_out_samplerate(lame_, c.sample_rate);
    lame_set_num_channels(lame_, c.channels);
    lame_set_mode(lame_, c.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(lame_, c.write_tag ? 1 : 0);
    // lame writes no ID3 tag on its own, so the stream holds only MP3 frames.
    lame_set_write_id3tag_automatic(lame_, 0);
    switch (c.mode) {
        case BitrateMode::kCbr:
            lame_set_VBR(lame_, vbr_off);
            lame_set_brate(lame_, c.cbr_kbps);
            break;
        case BitrateMode::kVbr: {
            lame_set_VBR(lame_, vbr_default);
            lame_set_VBR_q(lame_, std::clamp(c.vbr_quality, 0, 9));
            int lo = c.vbr_min_kbps, hi = c.vbr_max_kbps;
            // A reversed range is swapped, so min 192 and max 128 become 128..192; a zero bound
            // leaves lame's own limit.
            if (lo > 0 && hi > 0 && lo > hi) std::swap(lo, hi);
            if (lo > 0) {
                lame_set_VBR_min_bitrate_kbps(lame_, lo);
                lame_set_VBR_hard_min(lame_, 1);  // the chosen minimum holds for silence too
            }
            if (hi > 0) lame_set_VBR_max_bitrate_kbps(lame_, hi);
            break;
        }
        case BitrateMode::kAbr:
            lame_set_VBR(lame_, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame_, c.abr_kbps);
            break;
        case BitrateMode::kInvalid:
            break;
    }
    // On rejection the encoder is freed and init returns false, leaving the fallback sizes already
    // written.
    if (lame_init_params(lame_) < 0) {
        close();
        return false;
    }
    channels_ = c.channels;
    write_tag_ = c.write_tag;
    // lame's frame size is per channel, so this counts interleaved values: 1152 × 2 = 2304 for
    // MPEG-1 stereo.
    frame_samples_ = lame_get_framesize(lame_) * c.channels;
    if (frame_samples) *frame_samples = frame_samples_;
    if (out_capacity) *out_capacity = capacity_for(frame_samples_);
    // Two spare slots hold the carried value beside a full frame's samples.
    staging_.assign(static_cast<std::size_t>(frame_samples_) + 2, 0);
    encoded_.assign(static_cast<std::size_t>(capacity_for(frame_samples_)) + kFlushBytes, 0);
    pending_.assign(16 * kFlushBytes, 0);
    return true;
}

void EncoderStream::append_pending(const unsigned char* bytes, std::size_t count) {
    // Growth doubles past the needed size, so later resizes are rare.
    if (pending_bytes_ + count > pending_.size())  // only when a caller over-fills a call
        pending_.resize(2 * (pending_bytes_ + count));
    std::memcpy(pending_.data() + pending_bytes_, bytes, count);
    pending_bytes_ += count;
}

int EncoderStream::hand_out(unsigned char* out) {
    // Whole frames only, so every piece starts with a frame header.
    std::size_t take = 0;
    // Walks whole frames from the front, taking one only if it is complete and the total stays
    // within kMaxOutBytes; ten 417-byte frames give take = 9 × 417 = 3753, and the tenth waits for
    // the next call.
    while (take + 4 <= pending_bytes_) {
        const std::size_t len = mp3_frame_length(pending_.data() + take);
        if (len == 0) {
            // Not a frame where one should start: hand the bytes out as they are
            // rather than holding the stream back.
            if (take == 0) take = std::min<std::size_t>(pending_bytes_, kMaxOutBytes);
            break;
        }
        if (take + len > pending_bytes_ || take + len > kMaxOutBytes) break;
        take += len;
    }
    if (flushed_ && take == 0)  // the end: whatever is left goes out
        take = std::min<std::size_t>(pending_bytes_, kMaxOutBytes);
    // Before the flush, fewer than four bytes or an incomplete frame stay pending and the call
    // returns 0.
    if (take == 0) return 0;
    std::memcpy(out, pending_.data(), take);
    // The remainder moves to the front, so the next scan starts at a frame header.
    std::memmove(pending_.data(), pending_.data() + take, pending_bytes_ - take);
    pending_bytes_ -= take;
    return static_cast<int>(take);
}

int EncoderStream::code(const short* pcm, int samples, unsigned char* out) {
    if (!lame_ || !out) return -1;
    // After the flush no samples are taken; each call only drains what is pending.
    if (flushed_) return hand_out(out);
    // Null or negative input still hands out pending frames.
    if (!pcm || samples < 0) samples = 0;
    int pos = 0;
    // The do-while runs once even for zero samples; each pass stages at most frame_samples_ values
    // plus the carry, so staging_ never grows.
    do {
        // Stage the carried value and up to one frame's samples, whole frames only.
        std::size_t staged = 0;
        if (has_carry_) staging_[staged++] = carry_;
        const int chunk = std::min(samples - pos, frame_samples_);
        if (chunk > 0) std::memcpy(staging_.data() + staged, pcm + pos, sizeof(short) * chunk);
        staged += chunk;
        pos += chunk;
        // In stereo an odd staged count keeps back the last left value: 5 values give 2 sample
        // frames and a carry, and a next call of 3 values stages 1 + 3 = 4. Mono never carries,
        // since staged % 1 is 0.
        has_carry_ = staged % channels_ != 0;
        if (has_carry_) carry_ = staging_[--staged];
        const int frames = static_cast<int>(staged / channels_);
        if (frames > 0) {
            const int size = static_cast<int>(encoded_.size());
            // Stereo goes in interleaved; mono passes the staging buffer as both channel
            // arguments.
            const int n = channels_ == 2
                              ? lame_encode_buffer_interleaved(lame_, staging_.data(), frames,
                                                               encoded_.data(), size)
                              : lame_encode_buffer(lame_, staging_.data(), staging_.data(), frames,
                                                   encoded_.data(), size);
            // Zero or negative results add nothing to pending_.
            if (n > 0) append_pending(encoded_.data(), static_cast<std::size_t>(n));
        }
    } while (pos < samples);
    return hand_out(out);
}

void EncoderStream::flush_encoder() {
    // Runs once; later calls return at flushed_.
    if (flushed_ || !lame_) return;
    if (has_carry_) {  // complete the last stereo frame with a silent right channel
        staging_[0] = carry_;
        staging_[1] = 0;
        has_carry_ = false;
        // One sample frame: the carried left value with a zero right.
        const int n = lame_encode_buffer_interleaved(lame_, staging_.data(), 1, encoded_.data(),
                                                     static_cast<int>(encoded_.size()));
        if (n > 0) append_pending(encoded_.data(), static_cast<std::size_t>(n));
    }
    // encoded_ was sized with kFlushBytes extra for this call's output.
    const int n = lame_encode_flush(lame_, encoded_.data(), static_cast<int>(encoded_.size()));
    if (n > 0) append_pending(encoded_.data(), static_cast<std::size_t>(n));
    flushed_ = true;
}

int EncoderStream::end(unsigned char* out) {
    if (!lame_ || !out) return -1;
    flush_encoder();
    return hand_out(out);
}

int EncoderStream::finish_file(const char* path) {
    // -2 comes before the file is opened when no stream is open or tags are off.
    if (!lame_ || !write_tag_) return -2;
    if (!path) return -1;
    std::FILE* f = std::fopen(path, "r+b");
    if (!f) return -1;
    // The flush comes before lame_get_lametag_frame so all of the stream's frames are encoded
    // before the tag is built.
    flush_encoder();
    int result = 0;
    if (pending_bytes_ > 0) {
        // Bytes never handed out go at the end of the file.
        std::fseek(f, 0, SEEK_END);
        std::fwrite(pending_.data(), 1, pending_bytes_, f);
        pending_bytes_ = 0;
    }
    unsigned char tag[2880];
    const std::size_t tag_bytes = lame_get_lametag_frame(lame_, tag, sizeof tag);
    // The reserved frame follows any ID3v2 tag; the tag is written only if the frame there has
    // exactly the tag's length.
    const long first = id3v2_end(f);
    unsigned char header[4];
    if (tag_bytes == 0 || tag_bytes > sizeof tag) {
        result = -2;
    } else if (std::fseek(f, first, SEEK_SET) != 0 || std::fread(header, 1, 4, f) != 4 ||
               mp3_frame_length(header) != tag_bytes) {
        result = -3;  // the file does not start with the frame lame reserved
    } else if (std::fseek(f, first, SEEK_SET) != 0 ||
               std::fwrite(tag, 1, tag_bytes, f) != tag_bytes) {
        result = -1;
    }
    // A failed close turns an otherwise successful result into -1.
    if (std::fclose(f) != 0 && result == 0) result = -1;
    return result;
}

}  // namespace karivo::encova
