#include "mp3/mp3_stream_framer.h"

#include <cstring>

#include "mp3/mpa_header.h"

namespace karivo {

void mp3_stream_reset(Mp3TrackStream* stream) {
    stream->carry_bytes = 0;
    stream->sync = 0;
    std::memset(stream->ref_header, 0, sizeof(stream->ref_header));
    stream->decoder_opened = false;
}

bool mp3_is_sync(const std::uint8_t* h) {
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && h[1] != 0xFF;
}

bool mp3_header_matches(const std::uint8_t* h, const std::uint8_t* ref) {
    // Streams may switch between stereo, joint stereo and dual channel from frame to
    // frame (the conformance streams do); only a change to or from a single channel
    // changes what the decoder yields, so that is what must stay the same.
    const bool single = (h[3] >> 6) == 3, ref_single = (ref[3] >> 6) == 3;
    return h[0] == ref[0] && h[1] == ref[1] && (h[3] & 0x0F) == (ref[3] & 0x0F) &&
           single == ref_single;
}

namespace {

// Distance from one header to where the search for the next one resumes.
int resume_distance(int vbr, int first_frame_bytes) {
    if (vbr) return 11;
    if (first_frame_bytes >= 101 && first_frame_bytes <= kMp3FrameMaxBytes)
        return first_frame_bytes - 19;
    return 1;
}

// The frame length the header at h announces (frame-length rule, padding included);
// 0 when the header does not tell (free format, invalid fields).
int announced_length(const std::uint8_t* h) {
    MpaHeader header;
    if (mpa_parse_header(h, &header) != MPA_ERROR_NONE) return 0;
    const int kbps = mpa_bitrate_kbps(header.version, header.layer, header.bitrate_index);
    return mpa_frame_length_bytes(header.version, header.layer, kbps, header.sample_rate,
                                  header.padding);
}

// First position p >= from with p + 4 <= total holding a header that matches ref.
int find_matching(const std::uint8_t* buf, int from, int total, const std::uint8_t* ref) {
    for (int p = from; p + 4 <= total; ++p)
        if (buf[p] == ref[0] && mp3_header_matches(buf + p, ref)) return p;
    return -1;
}

}  // namespace

int mp3_stream_frame(Mp3TrackStream* s, const std::uint8_t* bytes, int length, int vbr,
                     Mp3FramingStep* step) {
    step->frame_count = 0;
    step->tail_offset = 0;
    step->first_header = -1;
    if (length < 0) length = 0;
    if (length > kMp3StreamMaxReadBytes) length = kMp3StreamMaxReadBytes;
    if (length > 0) std::memcpy(s->carry + s->carry_bytes, bytes, static_cast<std::size_t>(length));
    const int total = s->carry_bytes + length;
    std::uint8_t* buf = s->carry;

    if (total > kMp3CarryMaxBytes) {
        // Far too much without a frame: start again with the next bytes.
        s->sync = 0;
        s->carry_bytes = 0;
        return 0;
    }
    s->carry_bytes = total;
    step->tail_offset = 0;
    if (s->sync > 0 ? (total >= 1 && total < kMp3SyncedMinBytes) : total < kMp3UnsyncedMinBytes)
        return 0;  // wait for more; mp3_stream_keep_tail keeps everything

    int header = 0;
    int search_from;
    if (s->sync > 0) {
        // The carry-over begins with a frame header.
        search_from = vbr ? 1 : s->sync - 3;
    } else {
        header = -1;
        for (int p = 0; p + 4 <= total; ++p) {
            if (!mp3_is_sync(buf + p)) continue;
            if (s->decoder_opened && !mp3_header_matches(buf + p, s->ref_header)) continue;
            header = p;
            break;
        }
        if (header < 0) {
            s->carry_bytes = 0;  // nothing that looks like a frame: drop it all
            step->tail_offset = total;
            return 0;
        }
        if (!s->decoder_opened) std::memcpy(s->ref_header, buf + header, 4);
        search_from = header + resume_distance(vbr, s->sync);
    }
    step->first_header = header;

    while (step->frame_count < kMp3MaxFramesPerStep) {
        // Where the header says its frame ends is checked first: a matching header
        // there is the next frame, and bytes inside the frame that merely look like a
        // header (frame data often does) cannot cut it. When that place is not in the
        // buffer yet, wait for more bytes. Otherwise (free format, a damaged or
        // unusual stream) the scan finds the next matching header.
        int next = -1;
        const int announced = announced_length(buf + header);
        if (announced >= kMp3FrameMinBytes && announced <= kMp3FrameMaxBytes) {
            if (header + announced + 4 > total) break;
            if (mp3_header_matches(buf + header + announced, s->ref_header))
                next = header + announced;
        }
        if (next < 0) next = find_matching(buf, search_from, total, s->ref_header);
        if (next < 0) break;
        const int bytes_between = next - header;
        if (bytes_between >= kMp3FrameMinBytes && bytes_between <= kMp3FrameMaxBytes) {
            if (s->sync == 0) s->sync = bytes_between;
            step->frames[step->frame_count++] = {header, bytes_between};
        }
        header = next;
        search_from = header + resume_distance(vbr, s->sync);
    }
    step->tail_offset = header;
    return step->frame_count;
}

void mp3_stream_keep_tail(Mp3TrackStream* s, const Mp3FramingStep& step) {
    const int tail = s->carry_bytes - step.tail_offset;
    if (tail <= 0) {
        s->carry_bytes = 0;
        return;
    }
    if (step.tail_offset > 0)
        std::memmove(s->carry, s->carry + step.tail_offset, static_cast<std::size_t>(tail));
    s->carry_bytes = tail;
}

}  // namespace karivo
