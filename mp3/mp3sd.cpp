// Mp3Sd stream decoder: input ring, sync state machine, CRC check, reservoir and
// concealment around the shared Layer III core.
#include "mp3/mp3sd.h"

#include <cstring>
#include <new>

#include "mp3/layer3_core.h"

namespace karivo {

using namespace karivo::mp3;

namespace {

// The ring masks (written or read byte index & (capacity - 1)) in ring_byte and mp3sd_feed act as
// a modulo only because this is a power of two; any other size would scramble the ring.
constexpr int kInputCapacityBytes = 8192;  // a power of two
constexpr int kReservoirBytes = 2048;
constexpr std::uint32_t kSyncMask = 0xFFFE0C00u;  // sync, version, layer, sample rate
// Frames longer than this are refused with decoder_error in mp3sd_decode, because they are copied
// whole into the fixed `frame` buffer.
constexpr int kMaxFrameBytes = 2048;

}  // namespace

// All state of one handle, zeroed by mp3sd_open and fixed in size, so nothing is allocated while
// feeding or decoding.
struct Mp3SdDecoder {
    int downsample;
    int eight_bit;
    int mono;
    int extra;
    Mp3SdInfo info;
    int end_of_stream;

    // Input ring, addressed in bits. Totals only grow; positions are taken modulo the
    // capacity.
    std::uint8_t ring[kInputCapacityBytes];
    // The ring holds written_bytes_total * 8 - read_bits_total bits; the read side moves in bits,
    // because the sync search can slide one bit at a time.
    std::uint64_t written_bytes_total;
    std::uint64_t read_bits_total;
    // Result of the last run_sync, kept across calls; ok and need_data count as synced, every
    // other value makes the next call search again.
    Mp3SdStatus sync_state;
    // The masked header that established sync; each later header must match it under kSyncMask, or
    // sync is lost.
    std::uint32_t sync_word;

    Layer3Core core;
    Layer3Reservoir<kReservoirBytes> reservoir;
    std::uint8_t frame[kMaxFrameBytes];
    // Decoded 16-bit PCM for one frame; the 8-bit output is converted from here.
    std::int16_t scratch[1152 * 2];
};

namespace {

bool handle_valid(const Mp3SdHandle* h) {
    return h != nullptr && h->tag == kMp3SdHandleTag && h->decoder != nullptr && h->aux != nullptr;
}

// Bits fed but not yet consumed, e.g. 10 bytes written and 35 bits read leave 80 - 35 = 45 bits.
std::int64_t held_bits(const Mp3SdDecoder* d) {
    return static_cast<std::int64_t>(d->written_bytes_total * 8u - d->read_bits_total);
}

std::uint8_t ring_byte(const Mp3SdDecoder* d, std::uint64_t byte_index) {
    return d->ring[byte_index & (kInputCapacityBytes - 1)];
}

// The 32 bits that start `offset_bits` behind the read position (must be held).
std::uint32_t peek32(const Mp3SdDecoder* d, std::int64_t offset_bits) {
    const std::uint64_t bit = d->read_bits_total + static_cast<std::uint64_t>(offset_bits);
    const std::uint64_t byte = bit >> 3;
    const int shift = static_cast<int>(bit & 7u);
    std::uint64_t window = 0;
    const int bytes_needed = shift ? 5 : 4;
    for (int k = 0; k < bytes_needed; ++k) window = (window << 8) | ring_byte(d, byte + k);
    // A byte-aligned position needs exactly four bytes and no shift.
    if (!shift) return static_cast<std::uint32_t>(window);
    return static_cast<std::uint32_t>(window >> (8 - shift));
}

// Copies n whole bytes starting at the read position (any bit alignment) to dst.
void copy_from_read_position(const Mp3SdDecoder* d, int n, std::uint8_t* dst) {
    const std::uint64_t byte = d->read_bits_total >> 3;
    const int shift = static_cast<int>(d->read_bits_total & 7u);
    for (int i = 0; i < n; ++i) {
        const unsigned hi = ring_byte(d, byte + i);
        if (!shift) {
            dst[i] = static_cast<std::uint8_t>(hi);
        } else {
            const unsigned lo = ring_byte(d, byte + i + 1);
            dst[i] = static_cast<std::uint8_t>(((hi << shift) | (lo >> (8 - shift))) & 0xFFu);
        }
    }
}

// Splits the word most-significant byte first, so the parser sees the bytes in stream order.
bool header_from_word(std::uint32_t word, Layer3Frame* frame) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
        static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    return layer3_parse_header(bytes, frame);
}

// The sync state machine, run at the start of each decode. Leaves the read position
// at the header it judged.
Mp3SdStatus run_sync(Mp3SdDecoder* d) {
    Mp3SdStatus& state = d->sync_state;
    if (state == Mp3SdStatus::end_of_stream) return state;
    // need_data still counts as synced, so a frame that was only waiting for bytes is judged again
    // without a new search.
    const bool synced = state == Mp3SdStatus::ok || state == Mp3SdStatus::need_data;
    // Fewer than 32 bits cannot hold a header; the state keeps whether sync was held, so the next
    // call resumes the same way.
    if (held_bits(d) < 32) {
        state = synced ? Mp3SdStatus::need_data : Mp3SdStatus::sync_searched;
        return state;
    }
    // A candidate header is accepted only when a second header, one frame length later, matches it
    // under kSyncMask. For example, a 417-byte frame needs 3336 + 32 = 3368 bits held before it
    // can be confirmed.
    if (!synced) {
        while (held_bits(d) >= 32) {
            const std::uint32_t word = peek32(d, 0);
            Layer3Frame frame;
            if (header_from_word(word, &frame)) {
                const std::int64_t frame_bits = static_cast<std::int64_t>(frame.frame_bytes) * 8;
                // The read position is left on the candidate, so after more input arrives the same
                // header is tried again, not skipped.
                if (held_bits(d) < frame_bits + 32) {
                    state = Mp3SdStatus::sync_searched;  // wait for the rest of the frame
                    return state;
                }
                const std::uint32_t next = peek32(d, frame_bits);
                if ((next & kSyncMask) == (word & kSyncMask)) {
                    d->sync_word = word & kSyncMask;
                    state = Mp3SdStatus::ok;
                    return state;
                }
            }
            // Sliding by one bit lets the search find headers that do not start on a byte boundary
            // of the fed stream.
            d->read_bits_total += 1;  // try the next bit
        }
        // The loop ends with under 32 bits held; they stay in the ring for the next feed.
        state = Mp3SdStatus::sync_searched;
        return state;
    }
    const std::uint32_t word = peek32(d, 0);
    Layer3Frame frame;
    // While synced, the header at the read position must parse and agree with the stored sync
    // word, otherwise sync_lost.
    if (!header_from_word(word, &frame) || (word & kSyncMask) != d->sync_word) {
        state = Mp3SdStatus::sync_lost;
        return state;
    }
    const std::int64_t frame_bits = static_cast<std::int64_t>(frame.frame_bytes) * 8;
    // The following header is checked only when it is already held; a frame held in full without
    // its successor still counts as ok, and a partial frame gives need_data.
    if (held_bits(d) >= frame_bits + 32) {
        const std::uint32_t next = peek32(d, frame_bits);
        state = (next & kSyncMask) == d->sync_word ? Mp3SdStatus::ok : Mp3SdStatus::sync_lost;
    } else if (held_bits(d) >= frame_bits) {
        state = Mp3SdStatus::ok;
    } else {
        state = Mp3SdStatus::need_data;
    }
    return state;
}

// Runs on open, on reset and on sync_lost, so reservoir bytes of one sync run are never joined to
// the frames of another.
void reset_core(Mp3SdDecoder* d) {
    layer3_core_reset(&d->core);
    d->reservoir.clear();
}

// PCM bytes of one frame: granules * 576 samples * 2 bytes * channels, halved per downsample step
// and again for 8 bits. Two granules of stereo give 4608 bytes, 2304 with downsample 1 and 1152
// with 8 bits too.
int output_bytes(const Mp3SdDecoder* d, const Layer3Frame& frame) {
    const int channels = d->mono ? 1 : frame.channels;
    int bytes = ((frame.granules * 576 * 2 * channels) >> d->downsample);
    if (d->eight_bit) bytes /= 2;
    return bytes;
}

}  // namespace

// All three records are allocated with nothrow new; if any fails, the others are deleted (delete
// of null does nothing) and *handle stays null.
Mp3SdStatus mp3sd_open(Mp3SdHandle** handle, int downsample, int eight_bit, int mono, int extra) {
    if (handle == nullptr) return Mp3SdStatus::bad_parameter;
    *handle = nullptr;
    if (downsample < 0 || downsample > 2) return Mp3SdStatus::bad_parameter;
    Mp3SdHandle* h = new (std::nothrow) Mp3SdHandle{};
    Mp3SdDecoder* d = new (std::nothrow) Mp3SdDecoder;
    Mp3SdAux* aux = new (std::nothrow) Mp3SdAux{-1};
    if (h == nullptr || d == nullptr || aux == nullptr) {
        delete h;
        delete d;
        delete aux;
        return Mp3SdStatus::out_of_memory;
    }
    // Zeroing clears the totals, so the ring starts empty, and the info block starts at zero.
    std::memset(static_cast<void*>(d), 0, sizeof(*d));
    d->downsample = downsample;
    d->eight_bit = eight_bit ? 1 : 0;
    d->mono = mono ? 1 : 0;
    d->extra = extra;
    // The first decode has to search for sync.
    d->sync_state = Mp3SdStatus::sync_searched;
    d->info.bits_per_sample = d->eight_bit ? 8 : 16;
    reset_core(d);
    h->tag = kMp3SdHandleTag;
    h->decoder = d;
    h->aux = aux;
    *handle = h;
    return Mp3SdStatus::ok;
}

// The tag and pointers are cleared before the handle itself is deleted.
Mp3SdStatus mp3sd_close(Mp3SdHandle* handle) {
    if (!handle_valid(handle)) return Mp3SdStatus::invalid_handle;
    delete handle->decoder;
    delete handle->aux;
    handle->tag = 0;
    handle->decoder = nullptr;
    handle->aux = nullptr;
    delete handle;
    return Mp3SdStatus::ok;
}

Mp3SdStatus mp3sd_feed(Mp3SdHandle* handle, const std::uint8_t* bytes, int length, int* accepted) {
    if (!handle_valid(handle)) return Mp3SdStatus::invalid_handle;
    if (accepted == nullptr) return Mp3SdStatus::bad_parameter;
    *accepted = 0;
    if (length < 0 || (bytes == nullptr && length > 0)) return Mp3SdStatus::bad_parameter;
    Mp3SdDecoder* d = handle->decoder;
    // Held bits are rounded up to bytes, so a byte the read position has only partly passed is not
    // overwritten. With 13 bits held, 2 bytes count as used and 8190 are free.
    const std::int64_t used_bytes = (held_bits(d) + 7) / 8;
    const std::int64_t free_bytes = kInputCapacityBytes - used_bytes;
    // Bytes beyond the free room are not taken; *accepted tells the caller where to resume.
    const int n = static_cast<int>(length < free_bytes ? length : free_bytes);
    for (int i = 0; i < n; ++i)
        d->ring[(d->written_bytes_total + static_cast<std::uint64_t>(i)) &
                (kInputCapacityBytes - 1)] = bytes[i];
    d->written_bytes_total += static_cast<std::uint64_t>(n);
    *accepted = n;
    return Mp3SdStatus::ok;
}

Mp3SdStatus mp3sd_decode(Mp3SdHandle* handle, void* pcm, int capacity_bytes, int* written) {
    // *written is cleared before any check, so it is 0 on every failing return whose pointer is
    // non-null.
    if (written != nullptr) *written = 0;
    if (!handle_valid(handle)) return Mp3SdStatus::invalid_handle;
    if (written == nullptr || pcm == nullptr || capacity_bytes < 0)
        return Mp3SdStatus::bad_parameter;
    Mp3SdDecoder* d = handle->decoder;

    const Mp3SdStatus sync = run_sync(d);
    if (sync == Mp3SdStatus::end_of_stream) {
        d->end_of_stream = 1;
        return sync;
    }
    // After sync_lost the core and the reservoir are reset, and the state makes the next call
    // search again, starting at the same read position.
    if (sync == Mp3SdStatus::sync_lost) {
        reset_core(d);
        return sync;
    }
    // sync_searched and need_data pass straight to the caller; nothing is consumed.
    if (sync != Mp3SdStatus::ok) return sync;

    Layer3Frame frame;
    const std::uint32_t word = peek32(d, 0);
    if (!header_from_word(word, &frame)) return Mp3SdStatus::wrong_layer;
    const int out_bytes = output_bytes(d, frame);
    // The capacity is checked before anything is consumed, so the caller can retry the same frame
    // with a larger buffer.
    if (capacity_bytes < out_bytes) return Mp3SdStatus::buffer_too_small;
    if (frame.frame_bytes > kMaxFrameBytes || frame.main_data_bytes < 0)
        return Mp3SdStatus::decoder_error;

    // The frame is copied to a byte-aligned buffer, whatever bit position sync was found at.
    copy_from_read_position(d, frame.frame_bytes, d->frame);
    // The side information follows the 4-byte header and, when a CRC is present, its 2-byte check
    // word.
    const int crc_bytes = frame.crc_present ? 2 : 0;
    const std::uint8_t* side_bytes = d->frame + 4 + crc_bytes;
    Layer3SideInfo side;
    layer3_read_side_info(frame, side_bytes, &side);
    Layer3Output out{d->scratch, d->downsample, d->mono, PcmClamp::kSymmetric};

    Mp3SdStatus result = Mp3SdStatus::ok;
    if (frame.crc_present) {
        // The stored CRC is the big-endian word in frame bytes 4 and 5.
        const std::uint16_t stored = static_cast<std::uint16_t>((d->frame[4] << 8) | d->frame[5]);
        if (layer3_frame_crc(d->frame, side_bytes, frame.side_info_bytes) != stored)
            result = Mp3SdStatus::crc_error;
    }
    // Concealment clears the side information and runs the core on the frame, then empties the
    // reservoir, as the existing note says.
    if (result == Mp3SdStatus::crc_error) {
        // Empty spectrum: only the decaying overlap sounds; the reservoir is dropped so
        // later frames that point back into it are concealed too.
        layer3_clear_side_info(&side);
        layer3_conceal_frame(&d->core, frame, out);
        d->reservoir.clear();
    } else {
        // `before` is the reservoir content from earlier frames, which main_data_begin reaches
        // back into. With before 100 and main_data_begin 150 the data is gone and the frame is
        // concealed. With before 300, main_data_begin 120 and 200 new bytes, decoding starts at
        // offset 180 and spans 320 bytes.
        const int before = d->reservoir.held_bytes;
        d->reservoir.append(side_bytes + frame.side_info_bytes, frame.main_data_bytes);
        if (before < side.main_data_begin) {
            layer3_conceal_frame(&d->core, frame, out);
            result = Mp3SdStatus::no_main_data;
        } else {
            const int own = d->reservoir.held_bytes - before;
            layer3_decode_frame(&d->core, frame, side,
                                d->reservoir.bytes + before - side.main_data_begin,
                                side.main_data_begin + own, out);
        }
        d->reservoir.trim();
    }
    // The read position passes the frame only here, after decoding or concealment; every earlier
    // return leaves the frame in place.
    d->read_bits_total += static_cast<std::uint64_t>(frame.frame_bytes) * 8u;

    const int samples = layer3_output_samples(frame, out);
    if (d->eight_bit) {
        auto* dst = static_cast<std::uint8_t*>(pcm);
        for (int i = 0; i < samples; ++i)
            dst[i] = static_cast<std::uint8_t>((d->scratch[i] >> 8) + 128);
    } else {
        std::memcpy(pcm, d->scratch, static_cast<std::size_t>(samples) * 2u);
    }
    d->info.channels = d->mono ? 1 : frame.channels;
    // The output rate is the stream rate shifted by downsample, e.g. 22050 Hz with downsample 1
    // reports 11025 Hz.
    d->info.sample_rate_hz = frame.sample_rate_hz >> d->downsample;
    d->info.bitrate_kbps = frame.bitrate_kbps;
    d->info.bits_per_sample = d->eight_bit ? 8 : 16;
    d->info.crc_error = result == Mp3SdStatus::crc_error ? 1 : 0;
    d->info.no_main_data = result == Mp3SdStatus::no_main_data ? 1 : 0;
    *written = out_bytes;
    return result;
}

// Before the first decoded frame this copies zeros, except bits_per_sample, which mp3sd_open sets.
Mp3SdStatus mp3sd_get_info(Mp3SdHandle* handle, Mp3SdInfo* info) {
    if (!handle_valid(handle)) return Mp3SdStatus::invalid_handle;
    if (info == nullptr) return Mp3SdStatus::bad_parameter;
    *info = handle->decoder->info;
    return Mp3SdStatus::ok;
}

Mp3SdStatus mp3sd_reset(Mp3SdHandle* handle) {
    if (!handle_valid(handle)) return Mp3SdStatus::invalid_handle;
    Mp3SdDecoder* d = handle->decoder;
    // Setting the read total equal to the written total discards every held byte without touching
    // the ring contents.
    d->read_bits_total = d->written_bytes_total * 8u;
    d->sync_state = Mp3SdStatus::sync_searched;
    d->end_of_stream = 0;
    reset_core(d);
    return Mp3SdStatus::ok;
}

}  // namespace karivo
