/*
 * Builds the FLV temporary file piece by piece with positioned writes at a tracked end offset.
 * flv_write_header resets the writer and writes the 9-byte header. Each flv_write_audio puts the
 * previous tag's size in front of a new audio tag, and flv_write_trailer appends the last tag's
 * size. A failed tag or trailer write truncates the file back to end_offset, so it stops after the
 * last complete tag.
 */
#include "output/flv_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/byte_order.h"

namespace karivo {

std::uint8_t flv_audio_flags(int channels, int sample_rate) {
    int rate_code = 0;
    if (sample_rate == 44100)
        rate_code = 3;
    else if (sample_rate == 22050)
        rate_code = 2;
    else if (sample_rate == 11025)
        rate_code = 1;
    // 0x22 carries MP3 and 16 bit, the rate code sits two bits up and the low bit marks more than
    // one channel: 44100 Hz stereo gives 0x22 + 12 + 1 = 0x2F, and 48000 Hz mono gives 0x22.
    return static_cast<std::uint8_t>(0x22 + (rate_code << 2) + (channels > 1 ? 1 : 0));
}

std::uint32_t flv_timestamp_ms(std::uint64_t pcm_bytes_before, int channels, int sample_rate) {
    const std::uint64_t per =
        static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(sample_rate);
    if (per == 0) return 0;
    // With two bytes per sample this equals bytes × 1000 / (2 × channels × rate): 176400 bytes of
    // 44100 Hz stereo give 176400 × 500 / 88200 = 1000 ms. Zero channels or a zero rate give 0.
    return static_cast<std::uint32_t>(pcm_bytes_before * 500u / per);
}

bool flv_write_header(FlvWriter* w, int fd, int channels, int sample_rate) {
    w->fd = fd;
    w->channels = channels;
    w->sample_rate = sample_rate;
    w->prev_tag_size = 0;
    // Signature, version 1, flags 4 for audio only, then a data offset of 9, the header's own
    // length.
    const std::uint8_t header[kFlvHeaderBytes] = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9};
    if (!pwrite_all(fd, header, sizeof header, 0)) return false;
    w->end_offset = kFlvHeaderBytes;
    return true;
}

namespace {

// Writes the iovecs at `offset` whole, retrying short writes. Returns false on failure.
bool pwritev_all(int fd, iovec* iov, int count, std::int64_t offset) {
    while (count > 0) {
        ssize_t n = pwritev(fd, iov, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure instead of looping forever.
        if (n <= 0) return false;
        offset += n;
        auto left = static_cast<std::size_t>(n);
        // Steps past every iovec the write covered completely, then shortens the one it ended
        // inside, so the next pwritev resumes exactly there; the caller's array is changed in
        // place.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

}  // namespace

FlvWriteResult flv_write_audio(FlvWriter* w, const std::uint8_t* block, std::size_t length,
                               std::uint64_t pcm_bytes_before) {
    if (!w || w->fd < 0) return FlvWriteResult::kFailed;
    if (!block || length == 0 || block[0] != 0xFF) return FlvWriteResult::kSkipped;
    // Previous tag size, tag header and the audio flags byte.
    std::uint8_t head[4 + kFlvTagHeaderBytes + 1];
    put_be32(head, w->prev_tag_size);
    head[4] = 8;
    // The data size counts the flags byte that precedes the block.
    put_be24(head + 5, static_cast<std::uint32_t>(length + 1));
    const std::uint32_t ts = flv_timestamp_ms(pcm_bytes_before, w->channels, w->sample_rate);
    put_be24(head + 8, ts & 0xFFFFFF);
    // Timestamp bits above the low 24 go in the extended timestamp byte.
    head[11] = static_cast<std::uint8_t>(ts >> 24);
    put_be24(head + 12, 0);
    head[15] = flv_audio_flags(w->channels, w->sample_rate);
    iovec iov[2] = {{head, sizeof head}, {const_cast<std::uint8_t*>(block), length}};
    if (!pwritev_all(w->fd, iov, 2, w->end_offset)) {
        // Drop the partial tag so the file still ends after a whole one.
        if (ftruncate(w->fd, static_cast<off_t>(w->end_offset)) != 0) {
        }
        return FlvWriteResult::kFailed;
    }
    w->end_offset += static_cast<std::int64_t>(sizeof head + length);
    // 11 header bytes, the flags byte and the block; this goes in front of the next tag or into
    // the trailer.
    w->prev_tag_size = static_cast<std::uint32_t>(kFlvTagHeaderBytes + 1 + length);
    return FlvWriteResult::kWritten;
}

bool flv_write_trailer(FlvWriter* w) {
    if (!w || w->fd < 0) return false;
    std::uint8_t size[4];
    put_be32(size, w->prev_tag_size);
    if (!pwrite_all(w->fd, size, 4, w->end_offset)) {
        if (ftruncate(w->fd, static_cast<off_t>(w->end_offset)) != 0) {
        }
        return false;
    }
    w->end_offset += 4;
    return true;
}

}  // namespace karivo
