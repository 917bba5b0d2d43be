// One MP3 encoding stream over libmp3lame: set-up by mode, encoding of 16-bit
// PCM in calls of any size, hand-out of whole frames in pieces of at most
// kMaxOutBytes, the end-of-stream flush and the LAME tag frame of a finished file.
// Not thread-safe: one thread at a time (the exports keep one process-wide stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct lame_global_struct;

namespace karivo::encova {

enum class BitrateMode { kInvalid = 0, kCbr, kVbr, kAbr };

struct EncoderConfig {
    BitrateMode mode = BitrateMode::kInvalid;
    int sample_rate = 0;
    int channels = 0;
    int cbr_kbps = 0;
    int vbr_quality = 0;
    int vbr_min_kbps = 0;
    int vbr_max_kbps = 0;
    int abr_kbps = 0;
    bool write_tag = true;  // reserve the LAME tag frame at the start
};

class EncoderStream {
public:
    static constexpr int kMaxOutBytes = 4096;

    EncoderStream() = default;
    ~EncoderStream();
    EncoderStream(const EncoderStream&) = delete;
    EncoderStream& operator=(const EncoderStream&) = delete;

    // Starts a new stream (closing any earlier one). Fills frame_samples and
    // out_capacity with usable values in every case; returns false when lame refuses
    // the configuration (the stream then yields nothing). Allocates.
    bool init(const EncoderConfig& config, int* frame_samples, int* out_capacity);
    // Encodes `samples` interleaved values; returns the bytes of whole frames
    // written to out (<= kMaxOutBytes), 0 when none are ready, -1 when no stream is
    // open. No allocation while samples <= frame_samples.
    int code(const short* pcm, int samples, unsigned char* out);
    // Flushes the stream on the first call; each call hands out up to kMaxOutBytes.
    int end(unsigned char* out);
    // Appends what was not handed out to the file at `path` and writes the tag frame
    // over its first frame. Returns 0, -1 (cannot open), -2 (no tag), -3 (no frame).
    int finish_file(const char* path);

private:
    void close();
    void flush_encoder();
    void append_pending(const unsigned char* bytes, std::size_t count);
    int hand_out(unsigned char* out);

    lame_global_struct* lame_ = nullptr;
    int channels_ = 0;
    int frame_samples_ = 0;
    bool write_tag_ = false;
    bool flushed_ = false;
    bool has_carry_ = false;  // an unpaired left value of a stereo frame waits
    short carry_ = 0;
    std::vector<short> staging_;          // carry + one call's samples
    std::vector<unsigned char> encoded_;  // lame's output of one encode call
    std::vector<unsigned char> pending_;  // frames not yet handed out
    std::size_t pending_bytes_ = 0;
};

}  // namespace karivo::encova
