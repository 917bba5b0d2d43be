/*
 * Runs one track slot through its life on the engine thread. track_open closes any previous state,
 * checks the file and opens it at its first frame. It then prepares the decoder (the shared slot
 * decoder for version 0, an Mp3Sd handle otherwise) and sizes the converter and the PCM ring for
 * the output format. track_top_up reads the file in small pieces, decodes and converts them
 * through Mp3StreamDecoder, and appends the PCM to the ring until one chunk is buffered;
 * track_take_chunk then moves one chunk_len block into chunk for the mixer. The ring's write, read
 * and fill indices are shared by these calls, and track_close releases everything.
 */
#include "engine/track_slot.h"

#include <algorithm>
#include <cstring>

#include "mp3/mp3_analysis.h"
#include "mp3/mp3_stream_mp3sd.h"

namespace karivo {

// Relaxed loads are used because each control is a standalone value the UI may change at any time,
// so the engine needs only a recent value of each per block, not a consistent set of all four.
MixControls TrackSlot::controls() const {
    MixControls c;
    c.gain_left = gain_left.load(std::memory_order_relaxed);
    c.gain_right = gain_right.load(std::memory_order_relaxed);
    c.left_on = left_on.load(std::memory_order_relaxed) != 0;
    c.right_on = right_on.load(std::memory_order_relaxed) != 0;
    return c;
}

// Example: a 22050 Hz file falls in the middle band and is read 384 bytes at a time.
int track_read_chunk_bytes(int src_rate_hz) {
    if (src_rate_hz < 16000) return 176;
    if (src_rate_hz < 32000) return 384;
    return 768;
}

void track_close(TrackSlot* slot, int index, MpaSlotDecoder* slot_decoder) {
    // Cleared first so the slot reads as inactive while its buffers are being freed.
    slot->active.store(0);
    if (slot->file) {
        std::fclose(slot->file);
        slot->file = nullptr;
    }
    // shrink_to_fit hands the memory back, so a closed slot holds no ring or conversion buffer
    // between operations.
    slot->ring.clear();
    slot->ring.shrink_to_fit();
    slot->ring_bytes = slot->ring_write = slot->ring_read = slot->ring_fill = 0;
    slot->conv_buffer.clear();
    slot->conv_buffer.shrink_to_fit();
    if (slot->converter_open) {
        slot->converter.pcm_close();
        slot->converter_open = false;
    }
    // An Mp3Sd handle exists only for versions 1 and 2; otherwise the shared decoder's entry for
    // this index is released, and only when the stream recorded that it was opened, so a
    // never-opened slot releases nothing.
    if (slot->decoder) {
        mp3_stream_mp3sd_close(slot->decoder);
        slot->decoder = nullptr;
    } else if (slot_decoder && slot->stream->decoder_opened) {
        mpa_slot_release(*slot_decoder, index);
    }
    // The stream is reset last, after its decoder_opened flag has been consulted above.
    mp3_stream_reset(slot->stream.get());
}

bool track_open(TrackSlot* slot, int index, const TrackOutputFormat& format,
                MpaSlotDecoder* slot_decoder) {
    // Closing first lets a slot be reopened without keeping the previous file, buffers or decoder.
    track_close(slot, index, slot_decoder);
    slot->gain_left.store(1.0);
    slot->gain_right.store(1.0);
    slot->left_on.store(1);
    slot->right_on.store(1);
    slot->track_paused.store(0);
    slot->bytes_read = 0;
    slot->file_ended = false;
    slot->chunk_len = kChunkBytes;

    int first_frame = 0, vbr_tag = 0;
    // The version picks the decoder and first_frame is the byte offset of the first frame; a
    // negative version rejects the file with the slot already closed.
    const int version = mp3_check_file(slot->file_name.c_str(), &first_frame, &vbr_tag);
    if (version < 0) return false;
    slot->mpeg_version = version;
    slot->data_offset = first_frame;
    slot->file = std::fopen(slot->file_name.c_str(), "rb");
    // No close is needed here: track_close already ran and nothing else is held yet.
    if (!slot->file) return false;
    if (std::fseek(slot->file, static_cast<long>(slot->data_offset), SEEK_SET) != 0) {
        // From here on the open file must be released on every failure, hence track_close on each
        // exit path below.
        track_close(slot, index, slot_decoder);
        return false;
    }
    // Version 0 decodes through the shared slot decoder's entry for this index, while each other
    // version gets its own Mp3Sd handle.
    if (version == 0) {
        if (slot_decoder) mpa_slot_reset(*slot_decoder, index);
    } else {
        slot->decoder = mp3_stream_mp3sd_open();
        if (!slot->decoder) {
            track_close(slot, index, slot_decoder);
            return false;
        }
    }
    slot->read_chunk = track_read_chunk_bytes(slot->src_rate);

    // Any channel count other than 1 is treated as stereo.
    const int src_channels = slot->src_channels == 1 ? 1 : 2;
    slot->extract_channel = -1;
    // The converter runs only when rate or channel count differ; example: a 22050 Hz stereo file
    // played into 44100 Hz stereo output gives resample_ratio 2.0.
    if (slot->src_rate != format.sample_rate || src_channels != format.channels) {
        slot->resample_ratio =
            slot->src_rate > 0 ? double(format.sample_rate) / slot->src_rate : 1.0;
        // The slot is given up when pcm_init returns fewer than one unit; the conversion buffer
        // gets 6 bytes per unit.
        const int units = slot->converter.pcm_init(slot->resample_ratio, 0, src_channels, 16);
        if (units < 1) {
            track_close(slot, index, slot_decoder);
            return false;
        }
        slot->converter_open = true;
        int out_channels = format.channels == 2 ? 2 : 1;
        // For mono output taken from one side, the converter keeps both channels and
        // extract_channel (0 left, 1 right) is passed on to the stream; with mono_source 0 the
        // converter itself mixes down to one channel.
        if (format.channels == 1 && format.mono_source > 0) {
            out_channels = 2;
            slot->extract_channel = format.mono_source == 2 ? 1 : 0;
        }
        slot->converter.pcm_setch(out_channels);
        slot->converter.pcm_setbit(16);
        slot->conv_units = units;
        slot->conv_buffer.assign(static_cast<std::size_t>(units) * 6, 0);
    } else {
        slot->resample_ratio = 1.0;
    }
    // Example: 44100 Hz output gives 132300 bytes; the floor of 8192 bytes (two chunks) applies
    // only at 2730 Hz and below.
    slot->ring_bytes = std::max(3 * format.sample_rate, 2 * kChunkBytes);
    slot->ring.assign(static_cast<std::size_t>(slot->ring_bytes), 0);
    slot->ring_write = slot->ring_read = slot->ring_fill = 0;
    // active is set only once every buffer is ready, so a reader that sees it set finds a prepared
    // slot.
    slot->active.store(1);
    return true;
}

namespace {

// Wrap example: ring_bytes 132300, ring_write 130000 and 4000 bytes copy 2300 bytes to the end,
// then 1700 from offset 0, leaving ring_write at 1700.
void ring_append(TrackSlot* slot, const std::uint8_t* pcm, int bytes) {
    // The ring is topped up only below one block, so it never fills in practice;
    // should a burst not fit, its excess is dropped rather than overwriting audio.
    bytes = std::min(bytes, slot->ring_bytes - slot->ring_fill);
    while (bytes > 0) {
        const int run = std::min(bytes, slot->ring_bytes - slot->ring_write);
        std::memcpy(slot->ring.data() + slot->ring_write, pcm, static_cast<std::size_t>(run));
        slot->ring_write = (slot->ring_write + run) % slot->ring_bytes;
        slot->ring_fill += run;
        pcm += run;
        bytes -= run;
    }
}

}  // namespace

void track_top_up(TrackSlot* slot, int index, Mp3StreamDecoder* decoder,
                  const std::atomic<std::uint8_t>* running) {
    // Once the file has ended the ring is only drained, by track_take_chunk.
    if (!slot->file || slot->file_ended) return;
    // The track description is rebuilt from the slot on each call; the converter fields keep their
    // defaults when the formats matched.
    Mp3StreamTrack t;
    t.stream = slot->stream.get();
    t.vbr = slot->vbr;
    t.mpeg_version = slot->mpeg_version;
    t.slot = index;
    t.mp3sd = slot->decoder;
    if (slot->converter_open) {
        t.converter = &slot->converter;
        t.conv_buffer = slot->conv_buffer.data();
        t.conv_capacity = static_cast<int>(slot->conv_buffer.size());
        t.extract_channel = slot->extract_channel;
    }
    // want is capped by the size of this stack buffer.
    std::uint8_t buf[kMp3StreamMaxReadBytes];
    const int want = std::min(slot->read_chunk, kMp3StreamMaxReadBytes);
    // Looping until one chunk is buffered means the next track_take_chunk gets a full chunk unless
    // the file ends first.
    while (slot->ring_fill < slot->chunk_len) {
        const int got =
            static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(want), slot->file));
        if (got > 0) {
            decoder->mp3_stream_decode(buf, got, t, running);
            slot->bytes_read += got;
            if (decoder->pcm_bytes() > 0) ring_append(slot, decoder->pcm(), decoder->pcm_bytes());
        }
        // A short read, whether end of file or read error, ends the file for good.
        if (got < want) {
            // The last frame has no header behind it: decode what is left as one.
            decoder->mp3_stream_flush(t, running);
            if (decoder->pcm_bytes() > 0) ring_append(slot, decoder->pcm(), decoder->pcm_bytes());
            slot->file_ended = true;
            return;
        }
    }
}

// Takes min(ring_fill, chunk_len) bytes, wrapping at the ring's end like ring_append; example:
// 1000 bytes left at the file's end become 1000 bytes of audio followed by 3096 zero bytes.
bool track_take_chunk(TrackSlot* slot) {
    if (slot->ring_fill <= 0) return false;
    const int take = std::min(slot->ring_fill, slot->chunk_len);
    int done = 0;
    while (done < take) {
        const int run = std::min(take - done, slot->ring_bytes - slot->ring_read);
        std::memcpy(slot->chunk + done, slot->ring.data() + slot->ring_read,
                    static_cast<std::size_t>(run));
        slot->ring_read = (slot->ring_read + run) % slot->ring_bytes;
        done += run;
    }
    slot->ring_fill -= take;
    if (take < slot->chunk_len)
        std::memset(slot->chunk + take, 0, static_cast<std::size_t>(slot->chunk_len - take));
    return true;
}

}  // namespace karivo
