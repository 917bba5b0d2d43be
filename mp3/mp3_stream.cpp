/*
 * Turns each read of a track into PCM: mp3_stream_frame cuts the new bytes plus the carry-over
 * into frames, the track's decoder turns them into PCM in decode_buffer_, and mp3_stream_keep_tail
 * keeps the unframed tail for the next call. MPEG-1 tracks go through the shared slot decoder
 * frame by frame; other versions hand Mp3Sd the whole consumed run. When the track has a
 * converter, the PCM is then converted into the track's conv_buffer, and pcm_ points there
 * instead. mp3_stream_flush ends a track by decoding the frame left in the carry-over and draining
 * the converter.
 */
#include "mp3/mp3_stream.h"

#include <algorithm>
#include <cstring>

#include "libs/tessup/tessup.h"
#include "mp3/mp3_stream_mp3sd.h"

namespace karivo {

Mp3StreamDecoder::Mp3StreamDecoder(MpaSlotDecoder* slot_decoder)
    : slot_decoder_(slot_decoder),
      entries_(new MpaFrameEntry[kMp3MaxFramesPerStep]),
      decode_buffer_(kDecodeBufferBytes),
      run_(kMp3CarryMaxBytes + kMp3StreamMaxReadBytes) {}

Mp3StreamDecoder::~Mp3StreamDecoder() = default;

int Mp3StreamDecoder::mp3_stream_decode(const std::uint8_t* bytes, int length,
                                        const Mp3StreamTrack& track,
                                        const std::atomic<std::uint8_t>* running) {
    pcm_ = decode_buffer_.data();
    pcm_bytes_ = 0;
    Mp3TrackStream& stream = *track.stream;
    const int frames = mp3_stream_frame(&stream, bytes, length, track.vbr, &step_);
    // Mp3Sd can use bytes even when the splitter accepted no frame, such as frames shorter than 81
    // bytes.
    const bool consumed = step_.first_header >= 0 && step_.tail_offset > step_.first_header;
    if (frames > 0 || (track.mpeg_version != 0 && consumed)) {
        pcm_bytes_ = track.mpeg_version == 0 ? decode_slot_frames(stream, step_, track)
                                             : decode_mp3sd_frames(stream, step_, track, running);
        if (pcm_bytes_ < 0) pcm_bytes_ = 0;
    }
    // This runs only after decoding, because the memmove shifts the bytes that the step's spans
    // point at.
    mp3_stream_keep_tail(&stream, step_);
    if (pcm_bytes_ > 0 && track.converter) convert(track, true);
    return 0;
}

int Mp3StreamDecoder::mp3_stream_flush(const Mp3StreamTrack& track,
                                       const std::atomic<std::uint8_t>* running) {
    pcm_ = decode_buffer_.data();
    pcm_bytes_ = 0;
    Mp3TrackStream& stream = *track.stream;
    // The tail starts at a header when the track was synced; it may carry a trailing
    // tag behind the frame, which the decoders ignore.
    const bool slot = track.mpeg_version == 0;
    // The slot decoder needs a full-length frame from a synced stream, while Mp3Sd checks frames
    // itself and needs only a header.
    if (stream.carry_bytes >= (slot ? kMp3FrameMinBytes : 4) &&
        mp3_header_matches(stream.carry, stream.ref_header) && (stream.sync > 0 || !slot)) {
        step_.frame_count = 1;
        step_.frames[0] = {
            0, slot ? std::min(stream.carry_bytes, kMpaFrameEntryBytes) : stream.carry_bytes};
        step_.tail_offset = stream.carry_bytes;
        step_.first_header = 0;
        pcm_bytes_ = track.mpeg_version == 0 ? decode_slot_frames(stream, step_, track)
                                             : decode_mp3sd_frames(stream, step_, track, running);
        if (pcm_bytes_ < 0) pcm_bytes_ = 0;
    }
    stream.carry_bytes = 0;
    stream.sync = 0;
    // The converter is called even when no PCM was decoded, with more false, so it gives up what
    // it still holds.
    if (track.converter) convert(track, false);
    return 0;
}

int Mp3StreamDecoder::decode_slot_frames(const Mp3TrackStream& stream, const Mp3FramingStep& step,
                                         const Mp3StreamTrack& track) {
    if (!track.stream->decoder_opened) {
        const Mp3FrameSpan& f = step.frames[0];
        // If opening fails, decoder_opened stays false, so the next step tries again with its own
        // first frame.
        if (mpa_slot_open(*slot_decoder_, track.slot, stream.carry + f.offset,
                          static_cast<std::size_t>(f.bytes)) != 0)
            return 0;  // the next frames try again
        track.stream->decoder_opened = true;
    }
    int count = 0;
    for (int i = 0; i < step.frame_count; ++i) {
        const Mp3FrameSpan& f = step.frames[i];
        std::memcpy(entries_[count].data, stream.carry + f.offset,
                    static_cast<std::size_t>(f.bytes));
        entries_[count].length = f.bytes;
        ++count;
    }
    return mpa_slot_decode_batch(*slot_decoder_, track.slot, entries_.get(), count,
                                 decode_buffer_.data(), kDecodeBufferBytes);
}

int Mp3StreamDecoder::decode_mp3sd_frames(const Mp3TrackStream& stream, const Mp3FramingStep& step,
                                          const Mp3StreamTrack& track,
                                          const std::atomic<std::uint8_t>* running) {
    if (!track.mp3sd) return 0;
    track.stream->decoder_opened = true;  // the handle was opened with the track
    // Mp3Sd finds and checks frames itself, so it gets every byte the step consumed
    // from its first header on, pieces the splitter refused included (frames of low
    // bit rates are shorter than the splitter's minimum of 81 bytes).
    const int from = step.first_header >= 0 ? step.first_header : 0;
    const int gathered = step.tail_offset - from;
    if (gathered <= 10) return 0;
    std::memcpy(run_.data(), stream.carry + from, static_cast<std::size_t>(gathered));
    return mp3sd_decode_run(track.mp3sd, run_.data(), gathered, decode_buffer_.data(),
                            kDecodeBufferBytes, running);
}

void Mp3StreamDecoder::convert(const Mp3StreamTrack& track, bool more) {
    const int converted = track.converter->pcm_change(const_cast<std::uint8_t*>(pcm_), pcm_bytes_,
                                                      track.conv_buffer, track.conv_capacity, more);
    // A failed conversion reports no PCM at all, not the unconverted bytes.
    if (converted < 1) {
        pcm_bytes_ = 0;
        return;
    }
    pcm_ = track.conv_buffer;
    pcm_bytes_ = converted;
    if (track.extract_channel >= 0) {
        // The channel is taken out in place from 16-bit stereo data, so the result ends up in
        // conv_buffer too.
        const int kept = track.converter->pcm_getch(track.conv_buffer, track.conv_buffer, converted,
                                                    2, track.extract_channel, 16);
        pcm_bytes_ = kept > 0 ? kept : 0;
    }
}

}  // namespace karivo
