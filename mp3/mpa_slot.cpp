#include "mp3/mpa_slot.h"

#include <cstring>
#include <new>

#include "mp3/layer1_decode.h"
#include "mp3/layer2_decode.h"
#include "mp3/mpa_slot_state.h"

namespace karivo {

namespace {

// Guards every use of a slot number as an index into decoder.slot; -1 and 12 are both rejected.
bool valid_slot(int slot) { return slot >= 0 && slot < kMpaSlotCount; }

// Runs the synthesis over the decoded subband blocks into the slot's output buffer.
void synthesise_subbands(MpaSlotState* state) {
    const MpaSubbandFrame& f = state->subbands;
    const int channels = f.channels;
    // The byte buffer sized at open is written as interleaved 16-bit samples.
    auto* out = reinterpret_cast<std::int16_t*>(state->output.get());
    for (int block = 0; block < f.blocks; ++block) {
        // A block holds one sample per subband per channel, so for stereo block 3 starts 3 * 32 *
        // 2 = 192 samples in.
        std::int16_t* block_out = out + block * kMpaSubbands * channels;
        // Each channel starts at its own offset and steps by the channel count, which interleaves
        // the channels within the block.
        for (int ch = 0; ch < channels; ++ch)
            mp3::synthesis_run_slot(&state->synthesis, ch, f.sample[ch][block], block_out + ch,
                                    channels, mp3::PcmClamp::kFull, state->options.rate_shift);
    }
    // Two bytes per sample: a stereo Layer II frame gives 36 * 32 * 2 * 2 = 4608 bytes.
    state->last_out_bytes = f.blocks * kMpaSubbands * channels * 2;
}

// Decodes one frame whose header was checked against the opened stream.
void decode_frame(MpaSlotState* state, const MpaHeader& header, const std::uint8_t* frame,
                  int frame_bytes) {
    // Layer III skips the subband path; its reservoir code writes the output buffer itself.
    if (header.layer == 3) {
        mpa_slot_decode_layer3(state, header, frame, frame_bytes);
        return;
    }
    if (header.layer == 1) {
        layer1_decode_frame(header, frame, std::size_t(frame_bytes), &state->subbands);
    } else {
        // The allocation table follows each frame's own bit rate, so a stream whose bit
        // rate changes keeps decoding with the table its encoder used.
        const Layer2AllocTable* table = layer2_alloc_table(layer2_choose_table(
            header.version, header.samplerate_index, header.mode, header.bitrate_index));
        // With no table for this header the frame is dropped, and the output buffer keeps the
        // previous frame's samples.
        if (table == nullptr) return;
        layer2_decode_frame(header, *table, frame, std::size_t(frame_bytes), &state->subbands);
    }
    synthesise_subbands(state);
}

// True when a later frame can be decoded into the opened slot's buffers and format.
bool same_stream(const MpaHeader& opened, const MpaHeader& frame) {
    // Bit rate, padding and mode are not compared, so frames of varying size still belong to the
    // same stream.
    return opened.version == frame.version && opened.layer == frame.layer &&
           opened.samplerate_index == frame.samplerate_index && opened.channels == frame.channels;
}

// Unlocked body shared by mpa_frame_setup and mpa_slot_open, whose callers already hold the mutex.
// Returns -1 only when the geometry read fails.
int frame_setup_locked(MpaSlotDecoder& decoder, int slot, const std::uint8_t* bytes,
                       std::size_t length, MpaHeader* out, bool remember) {
    const int err = mpa_read_frame_geometry(bytes, length, out);
    if (err != MPA_ERROR_NONE) {
        decoder.last_error = err;
        return -1;
    }
    // During open the output buffer does not exist yet, so the first frame always sets the
    // remembered rate and size.
    if (remember && valid_slot(slot) && decoder.slot[slot]) {
        MpaSlotState* s = decoder.slot[slot].get();
        // Once the output buffer exists, only a frame of the opened stream may set what a
        // decode reports: another format would not fit the buffer.
        if (s->output && !same_stream(s->header, *out)) return 0;
        // The rate is divided by 2^rate_shift; open sets the shift to 0, so 44100 stays 44100.
        s->sample_rate_hz = out->sample_rate >> s->options.rate_shift;
        s->out_bytes = out->out_bytes;
    }
    // A frame of another stream still returns 0 with *out filled; only the slot's remembered
    // values are left unchanged.
    return 0;
}

}  // namespace

// Any value other than kNone, kInvalid included, becomes kEveryFrame, so check() only ever yields
// those two.
MpaSlotDecoder::MpaSlotDecoder(MpaHeaderCheck check)
    : check_(check == MpaHeaderCheck::kNone ? MpaHeaderCheck::kNone : MpaHeaderCheck::kEveryFrame) {
}

MpaSlotDecoder::~MpaSlotDecoder() = default;

void mpa_slot_reset(MpaSlotDecoder& decoder, int slot) {
    if (!valid_slot(slot)) return;
    std::lock_guard<std::mutex> lock(decoder.mutex());
    decoder.slot[slot].reset();
}

void mpa_slot_release(MpaSlotDecoder& decoder, int slot) { mpa_slot_reset(decoder, slot); }

int mpa_slot_open(MpaSlotDecoder& decoder, int slot, const std::uint8_t* first_frame,
                  std::size_t length) {
    std::lock_guard<std::mutex> lock(decoder.mutex());
    // Fewer than 4 bytes cannot hold a frame header.
    if (!valid_slot(slot) || first_frame == nullptr || length < 4) {
        decoder.last_error = MPA_ERROR_NO_SYNC;
        return -1;
    }
    // The previous state is dropped first, so a failed open leaves the slot closed.
    decoder.slot[slot].reset();
    MpaHeader header;
    const int parse_err = mpa_parse_header(first_frame, &header);
    if (parse_err != MPA_ERROR_NONE) {
        decoder.last_error = parse_err;
        return -1;
    }

    std::unique_ptr<MpaSlotState> state(new (std::nothrow) MpaSlotState);
    // Running out of memory returns -2 without setting last_error.
    if (!state) return -2;
    state->options = MpaSlotOptions{};
    decoder.slot[slot] = std::move(state);
    MpaSlotState* s = decoder.slot[slot].get();

    // Geometry of the first frame; an unusable "Xing" header is reported but the stream
    // itself is fine, so the slot still opens from the plain header.
    MpaHeader geometry;
    // The failed read has already set last_error. The fallback sizes one frame from the header
    // alone, for example 1152 samples * 2 channels * 2 bytes = 4608.
    if (frame_setup_locked(decoder, slot, first_frame, length, &geometry, true) != 0) {
        geometry = header;
        geometry.out_bytes =
            mpa_samples_per_frame(header.version, header.layer) * header.channels * 2;
        s->sample_rate_hz = header.sample_rate;
        s->out_bytes = geometry.out_bytes;
    }
    // Clearing these leaves the stored header with no reference to the caller's bytes.
    geometry.data = nullptr;
    geometry.length = 0;
    s->header = geometry;

    // Room for two frames; with 4608 bytes per frame that is 9216 bytes.
    s->output_capacity = 2 * s->out_bytes;
    s->output.reset(new (std::nothrow) std::uint8_t[std::size_t(s->output_capacity)]);
    if (!s->output) {
        // No half-open state is left behind, so the batch and stream-info calls see the slot as
        // closed.
        decoder.slot[slot].reset();
        return -2;
    }
    std::memset(s->output.get(), 0, std::size_t(s->output_capacity));
    // Until the first decode, the zeroed buffer counts as one frame of silence.
    s->last_out_bytes = s->out_bytes;
    // The decoding tables are built here, not on the first decode.
    layer2_prepare_tables();
    // The filter-bank history, the Layer III core and the reservoir all start empty for the new
    // stream.
    mp3::synthesis_reset(&s->synthesis);
    mp3::layer3_core_reset(&s->layer3);
    s->reservoir_fill = 0;
    return 0;
}

int mpa_slot_decode_batch(MpaSlotDecoder& decoder, int slot, const MpaFrameEntry* entries,
                          int count, std::uint8_t* pcm, int capacity_bytes) {
    std::lock_guard<std::mutex> lock(decoder.mutex());
    // Because this is checked before the slot, an empty batch on a closed slot returns 0 rather
    // than -1.
    if (count < 1) return 0;
    if (!valid_slot(slot) || !decoder.slot[slot] || entries == nullptr) return -1;
    MpaSlotState* s = decoder.slot[slot].get();
    const bool check_headers = decoder.check() == MpaHeaderCheck::kEveryFrame;

    bool failed = false;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const MpaFrameEntry& entry = entries[i];
        int length = entry.length;
        // Lengths above the entry's 1600 data bytes are capped, so reads stay inside the entry.
        if (length > kMpaFrameEntryBytes) length = kMpaFrameEntryBytes;
        if (length <= 4) {
            decoder.last_error = MPA_ERROR_SHORT_FRAME;
            continue;
        }
        MpaHeader header;
        const int err = mpa_read_frame_geometry(entry.data, std::size_t(length), &header);
        // An unusable "Xing" header leaves a valid audio header behind it; lyrano's
        // variant decodes such a frame, and skips frames without a usable header.
        bool usable = err == MPA_ERROR_NONE;
        // Without header checks the frame falls back to its plain header. If that parse also
        // fails, usable stays false and the frame is skipped.
        if (err != MPA_ERROR_NONE) {
            decoder.last_error = err;
            if (check_headers) {
                failed = true;
                continue;
            }
            MpaHeader plain;
            usable = mpa_parse_header(entry.data, &plain) == MPA_ERROR_NONE;
            header = plain;
        }
        if (!usable) continue;
        // Compared against the header stored at open, not against the previous frame.
        if (!same_stream(s->header, header)) {
            decoder.last_error = MPA_ERROR_BAD_HEADER;
            if (check_headers) failed = true;
            continue;
        }
        // Only this rule length is passed on, so any trailing bytes in the entry are ignored.
        const int frame_bytes = mpa_frame_length_bytes(
            header.version, header.layer,
            mpa_bitrate_kbps(header.version, header.layer, header.bitrate_index),
            header.sample_rate, header.padding);
        if (length < frame_bytes) {
            decoder.last_error = MPA_ERROR_SHORT_FRAME;
            continue;
        }
        // Decoding continues after a failure so that the decoder state keeps following the stream.
        decode_frame(s, header, entry.data, frame_bytes);

        const int frame_out = s->out_bytes;
        // The comparison is strict: with capacity 9216 and 4608-byte frames, the first frame fits
        // (0 + 4608 < 9216), but the second does not, so the batch returns -1.
        if (!failed && pcm != nullptr && total + frame_out < capacity_bytes) {
            std::memcpy(pcm + total, s->output.get(), std::size_t(frame_out));
            total += frame_out;
        } else {
            failed = true;
        }
    }
    // On -1, bytes already copied stay in pcm, but their count is not returned.
    return failed ? -1 : total;
}

int mpa_frame_setup(MpaSlotDecoder& decoder, int slot, const std::uint8_t* bytes,
                    std::size_t length, MpaHeader* out, bool remember) {
    std::lock_guard<std::mutex> lock(decoder.mutex());
    // frame_setup_locked relies on both pointers being set.
    if (bytes == nullptr || out == nullptr) {
        decoder.last_error = MPA_ERROR_NO_SYNC;
        return -1;
    }
    return frame_setup_locked(decoder, slot, bytes, length, out, remember);
}

int mpa_slot_last_error(MpaSlotDecoder& decoder) {
    std::lock_guard<std::mutex> lock(decoder.mutex());
    // One value for all slots and calls; nothing in this file sets it back to none.
    return decoder.last_error;
}

bool mpa_slot_stream_info(MpaSlotDecoder& decoder, int slot, MpaStreamInfo* out) {
    std::lock_guard<std::mutex> lock(decoder.mutex());
    if (!valid_slot(slot) || !decoder.slot[slot]) return false;
    const MpaSlotState& s = *decoder.slot[slot];
    // These are the values remembered by the last frame setup with remember set, not necessarily
    // those of the first frame.
    out->sample_rate_hz = s.sample_rate_hz;
    out->channels = s.header.channels;
    out->out_bytes = s.out_bytes;
    out->layer = s.header.layer;
    return true;
}

}  // namespace karivo
