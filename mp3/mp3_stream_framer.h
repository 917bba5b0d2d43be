// Framing half of the stream splitter: gathers the raw bytes of one track as the
// engine reads them and cuts them into frames between two matching headers, without
// computing frame lengths from the headers (equal spacing and the reference header
// are the only criteria, so VBR streams and streams with odd padding are followed).
// Pure data work on the caller's Mp3TrackStream: no allocation, no locking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

constexpr int kMp3CarryMaxBytes = 8000;       // unframed bytes kept between calls
constexpr int kMp3StreamMaxReadBytes = 4096;  // bytes one framing step takes in
constexpr int kMp3SyncedMinBytes = 400;       // gather this much before framing (synced)
constexpr int kMp3UnsyncedMinBytes = 1200;    // ... and this much while not synced
constexpr int kMp3FrameMinBytes = 81;         // accepted frame lengths
constexpr int kMp3FrameMaxBytes = 1599;
// Frames one step hands out; later frames stay in the carry-over for the next step,
// so one step never yields more PCM than 32 MPEG-1 stereo frames (147456 bytes).
constexpr int kMp3MaxFramesPerStep = 32;

// Per-track splitter state. Cleared (mp3_stream_reset) when the track is opened.
struct Mp3TrackStream {
    // Carry-over bytes not yet framed, followed by room for the new bytes of one step.
    std::uint8_t carry[kMp3CarryMaxBytes + kMp3StreamMaxReadBytes];
    int carry_bytes = 0;
    // 0 while not synced; once synced, the measured length of the first accepted frame.
    int sync = 0;
    std::uint8_t ref_header[4] = {0, 0, 0, 0};
    // Set by the caller once the decoder was opened with the first accepted frame;
    // from then on only headers matching ref_header start a frame.
    bool decoder_opened = false;
};

// Forgets everything: not synced, no carry-over, decoder not opened.
void mp3_stream_reset(Mp3TrackStream* stream);

struct Mp3FrameSpan {
    int offset = 0;  // into stream->carry
    int bytes = 0;
};

struct Mp3FramingStep {
    Mp3FrameSpan frames[kMp3MaxFramesPerStep];
    int frame_count = 0;
    // The first header this step started from (-1 when none was found): the bytes
    // from here to tail_offset were consumed, accepted frames and refused pieces.
    int first_header = -1;
    // Where the unframed tail begins in stream->carry; mp3_stream_keep_tail moves it
    // to the front once the frames were used.
    int tail_offset = 0;
};

// True when the four bytes at h match the reference header: the same first two
// bytes, the same copyright, original and emphasis, and both single channel or both
// not (stereo, joint stereo and dual channel may alternate; the mode extension may
// differ).
bool mp3_header_matches(const std::uint8_t* h, const std::uint8_t* ref);
// True for a possible frame start: 0xFF, then a byte with its top three bits set that
// is not 0xFF.
bool mp3_is_sync(const std::uint8_t* h);

// Appends `length` bytes (at most kMp3StreamMaxReadBytes) and frames what can be
// framed. `vbr` is 1 when the file has a VBR header (frame lengths vary). Frames are
// reported as spans into stream->carry, valid until mp3_stream_keep_tail; 81..1599
// bytes each, at most kMp3MaxFramesPerStep (the rest waits in the carry-over). Updates sync and
// ref_header. Returns the frame count. Rules: a carry-over of 1..399 bytes while synced (below 1200
// while not) waits for more; more than 8000 unframed bytes drop sync and are discarded.
int mp3_stream_frame(Mp3TrackStream* stream, const std::uint8_t* bytes, int length, int vbr,
                     Mp3FramingStep* step);

// Keeps the unframed tail of the last step as the new carry-over.
void mp3_stream_keep_tail(Mp3TrackStream* stream, const Mp3FramingStep& step);

}  // namespace karivo
