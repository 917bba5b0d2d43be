#include "mp3/mpa_slot_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace karivo {

namespace {

// How far behind the tag the first frame is looked for.
constexpr std::size_t kFirstFrameSearchBytes = 1 << 20;

bool valid_header(const std::uint8_t* h) {
    MpaHeader header;
    return mpa_parse_header(h, &header) == MPA_ERROR_NONE;
}

int rule_length(const MpaHeader& h) {
    return mpa_frame_length_bytes(h.version, h.layer,
                                  mpa_bitrate_kbps(h.version, h.layer, h.bitrate_index),
                                  h.sample_rate, h.padding);
}

// A later frame of the stream that starts with `ref`: the same sync, version, layer and
// protection, the same sample rate, the same channel count, and a valid header.
bool continues_stream(const std::uint8_t* h, const std::uint8_t* ref) {
    if (h[0] != ref[0] || (h[1] | 1) != (ref[1] | 1)) return false;  // CRC may come and go
    if ((h[2] & 0x0C) != (ref[2] & 0x0C)) return false;
    if (((h[3] >> 6) == 3) != ((ref[3] >> 6) == 3)) return false;
    return valid_header(h);
}

// The frame length of a continuing header at `pos`, confirmed (when `confirm`) by the
// next header sitting exactly behind it or by the end of the data. 0 when not a frame.
int frame_at(const std::uint8_t* bytes, std::size_t length, std::size_t pos,
             const std::uint8_t* ref, bool confirm) {
    if (pos + 4 > length || !continues_stream(bytes + pos, ref)) return 0;
    MpaHeader h;
    mpa_parse_header(bytes + pos, &h);
    const int frame_bytes = rule_length(h);
    if (frame_bytes <= 4) return 0;
    if (confirm) {
        const std::size_t next = pos + std::size_t(frame_bytes);
        if (next != length && (next + 4 > length || !continues_stream(bytes + next, ref))) return 0;
    }
    return frame_bytes;
}

}  // namespace

std::size_t mpa_id3v2_bytes(const std::uint8_t* bytes, std::size_t length) {
    if (length < 10 || std::memcmp(bytes, "ID3", 3) != 0) return 0;
    for (int i = 6; i < 10; ++i)
        if (bytes[i] & 0x80) return 0;
    std::size_t size = (std::size_t(bytes[6]) << 21) | (std::size_t(bytes[7]) << 14) |
                       (std::size_t(bytes[8]) << 7) | std::size_t(bytes[9]);
    size += 10;
    if (bytes[5] & 0x10) size += 10;  // footer present
    return size <= length ? size : 0;
}

long mpa_find_first_frame(const std::uint8_t* bytes, std::size_t length) {
    if (length < 4) return -1;
    const std::size_t last_candidate =
        length - 4 < kFirstFrameSearchBytes ? length - 4 : kFirstFrameSearchBytes;
    for (std::size_t i = 0; i <= last_candidate; ++i) {
        const std::uint8_t* h = bytes + i;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || !valid_header(h)) continue;
        // Confirmed by the two frames that follow by the frame-length rule (or by the end
        // of the data, for a stream of one or two frames).
        std::size_t pos = i;
        int confirmed = 0;
        while (confirmed < 3) {
            const int frame_bytes = frame_at(bytes, length, pos, h, false);
            if (frame_bytes == 0) break;
            pos += std::size_t(frame_bytes);
            ++confirmed;
            if (pos == length) {
                confirmed = 3;
                break;
            }
        }
        if (confirmed == 3) return long(i);
    }
    return -1;
}

MpaFileResult mpa_decode_bytes(const std::uint8_t* bytes, std::size_t length,
                               MpaSlotDecoder& decoder, int slot, MpaPcmSink& sink,
                               MpaFileStats* stats) {
    MpaFileStats local;
    MpaFileStats& st = stats ? *stats : local;
    st = MpaFileStats{};

    const std::size_t tag = mpa_id3v2_bytes(bytes, length);
    const long first = mpa_find_first_frame(bytes + tag, length - tag);
    if (first < 0) return MpaFileResult::kNoFrame;
    std::size_t pos = tag + std::size_t(first);
    st.first_frame_offset = int(pos);
    std::uint8_t ref[4];
    std::memcpy(ref, bytes + pos, 4);

    mpa_slot_reset(decoder, slot);
    if (mpa_slot_open(decoder, slot, bytes + pos, length - pos) != 0)
        return MpaFileResult::kOpenFailed;
    MpaStreamInfo info;
    mpa_slot_stream_info(decoder, slot, &info);
    MpaHeader first_header;
    mpa_parse_header(ref, &first_header);
    st.version = first_header.version;
    st.layer = first_header.layer;
    st.sample_rate_hz = info.sample_rate_hz;
    st.channels = info.channels;

    std::unique_ptr<MpaFrameEntry> entry(new (std::nothrow) MpaFrameEntry);
    std::vector<std::uint8_t> pcm;
    const int capacity = 2 * info.out_bytes;
    if (!entry) {
        mpa_slot_release(decoder, slot);
        return MpaFileResult::kOpenFailed;
    }
    pcm.resize(std::size_t(capacity));
    if (!sink.begin(info.sample_rate_hz, info.channels)) {
        mpa_slot_release(decoder, slot);
        return MpaFileResult::kSinkStopped;
    }

    MpaFileResult result = MpaFileResult::kOk;
    bool in_sync = true;
    while (pos + 4 <= length) {
        // In sync a frame follows the previous one; after damage a candidate must be
        // confirmed by the header behind it before it counts.
        const int frame_bytes = frame_at(bytes, length, pos, ref, !in_sync);
        if (frame_bytes == 0) {
            in_sync = false;
            ++pos;
            continue;
        }
        if (pos + std::size_t(frame_bytes) > length) break;  // a cut last frame
        in_sync = true;
        if (frame_bytes > kMpaFrameEntryBytes) {
            ++st.frames_skipped;
            pos += std::size_t(frame_bytes);
            continue;
        }
        std::memcpy(entry->data, bytes + pos, std::size_t(frame_bytes));
        entry->length = frame_bytes;
        pos += std::size_t(frame_bytes);
        const int written =
            mpa_slot_decode_batch(decoder, slot, entry.get(), 1, pcm.data(), capacity);
        if (written <= 0) {
            ++st.frames_skipped;
            continue;
        }
        ++st.frames_decoded;
        st.pcm_bytes += written;
        if (!sink.write(pcm.data(), std::size_t(written))) {
            result = MpaFileResult::kSinkStopped;
            break;
        }
    }
    mpa_slot_release(decoder, slot);
    return result;
}

MpaFileResult mpa_decode_file(const std::string& path, MpaPcmSink& sink, MpaFileStats* stats) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return MpaFileResult::kCannotOpen;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return MpaFileResult::kCannotOpen;
    MpaSlotDecoder decoder;
    return mpa_decode_bytes(bytes.data(), bytes.size(), decoder, 0, sink, stats);
}

const char* mpa_file_result_text(MpaFileResult result) {
    switch (result) {
        case MpaFileResult::kOk:
            return "decoded";
        case MpaFileResult::kCannotOpen:
            return "cannot read the file";
        case MpaFileResult::kNoFrame:
            return "no MPEG audio frame found";
        case MpaFileResult::kOpenFailed:
            return "the decoder could not be opened on the first frame";
        case MpaFileResult::kSinkStopped:
            return "output stopped";
        default:
            return "invalid result";
    }
}

}  // namespace karivo
