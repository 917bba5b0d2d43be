// The stream splitter: turns the raw bytes of one track, as the engine reads them,
// into PCM in the operation's output format. It frames the bytes
// (mp3_stream_framer.h), decodes the frames with the track's decoder (the slot
// decoder for MPEG-1, Mp3Sd for MPEG-2 and 2.5) and passes the PCM through the
// track's Ctessup converter when the track's rate or channel count differs from the
// output's.
//
// Mp3StreamDecoder holds the buffers the design keeps process-wide (the 32 frame
// entries and the decode buffer). The engine owns one; the output manager's player
// owns a second one. One Mp3StreamDecoder is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mp3/mp3_stream_framer.h"
#include "mp3/mpa_slot.h"

class Ctessup;

namespace karivo {

struct Mp3SdHandle;

// What the splitter reads from the track (the engine's TrackSlot, or the player's
// own state). Pointers are borrowed for the call.
struct Mp3StreamTrack {
    Mp3TrackStream* stream = nullptr;  // required; per-track splitter state
    int vbr = 0;                       // 1 when the file has a VBR header
    int mpeg_version = 0;              // 0 slot decoder; 1, 2 Mp3Sd
    int slot = 0;                      // slot-decoder slot (track number, or 11)
    Mp3SdHandle* mp3sd = nullptr;      // the track's Mp3Sd handle (versions 1, 2)
    // Conversion: when `converter` is set, decoded PCM goes through pcm_change into
    // conv_buffer (conv_capacity bytes, six times the converter's block size).
    Ctessup* converter = nullptr;
    std::uint8_t* conv_buffer = nullptr;
    int conv_capacity = 0;
    // After conversion, a mono output with mono_source 1 or 2 keeps channel
    // mono_source - 1 of the converter's two channels; -1 keeps everything.
    int extract_channel = -1;
};

class Mp3StreamDecoder {
public:
    // slot_decoder: the program's slot decoder (shared by the engine and the
    // player; its own lock keeps their calls apart). Must outlive this object.
    explicit Mp3StreamDecoder(MpaSlotDecoder* slot_decoder);
    ~Mp3StreamDecoder();
    Mp3StreamDecoder(const Mp3StreamDecoder&) = delete;
    Mp3StreamDecoder& operator=(const Mp3StreamDecoder&) = delete;

    // Consumes `length` (at most kMp3StreamMaxReadBytes) next bytes of the track
    // and leaves the PCM it produced in pcm()/pcm_bytes() (0 bytes when nothing was
    // produced: not enough bytes yet, a failed decode or conversion). `running`,
    // when given, ends an Mp3Sd decode loop early once it reads 0. Always returns 0.
    // The caller's thread; allocates nothing.
    int mp3_stream_decode(const std::uint8_t* bytes, int length, const Mp3StreamTrack& track,
                          const std::atomic<std::uint8_t>* running = nullptr);

    // At the end of the track's file: decodes the last frame still waiting in the
    // carry-over (it has no header behind it) and drains the converter. Leaves the
    // PCM in pcm()/pcm_bytes() like mp3_stream_decode. The stream is reset.
    int mp3_stream_flush(const Mp3StreamTrack& track,
                         const std::atomic<std::uint8_t>* running = nullptr);

    const std::uint8_t* pcm() const { return pcm_; }
    int pcm_bytes() const { return pcm_bytes_; }

    // Capacity of the decode buffer: the PCM of 32 MPEG-1 stereo frames plus one.
    static constexpr int kDecodeBufferBytes = 33 * 4608;

private:
    int decode_slot_frames(const Mp3TrackStream& stream, const Mp3FramingStep& step,
                           const Mp3StreamTrack& track);
    int decode_mp3sd_frames(const Mp3TrackStream& stream, const Mp3FramingStep& step,
                            const Mp3StreamTrack& track, const std::atomic<std::uint8_t>* running);
    void convert(const Mp3StreamTrack& track, bool more);

    MpaSlotDecoder* slot_decoder_;
    std::unique_ptr<MpaFrameEntry[]> entries_;
    std::vector<std::uint8_t> decode_buffer_;
    std::vector<std::uint8_t> run_;  // frames gathered for Mp3Sd
    Mp3FramingStep step_;
    const std::uint8_t* pcm_ = nullptr;
    int pcm_bytes_ = 0;
};

}  // namespace karivo
