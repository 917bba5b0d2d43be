/*
 * Writes a packed EXE in three steps: exe_begin copies the stub pieces and writes a placeholder
 * header, exe_write_frames appends scrambled audio at end_offset while carrying the audio
 * checksum, and exe_finish rewrites the header with the totals. Every write uses an explicit
 * offset, so the header at stub_bytes can be rewritten without disturbing the audio.
 */
#include "output/exe_writer.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "output/byte_order.h"

namespace karivo {

namespace {

// Builds, enciphers and stores the header at the end of the stub; used for both the placeholder
// and the final header.
bool write_header(ExeOutput* exe) {
    std::uint8_t h[kExeHeaderBytes];
    exe_build_header(exe->header, h);
    exe_encipher_header(h);
    return pwrite_all(exe->fd, h, sizeof h, exe->stub_bytes);
}

}  // namespace

bool exe_begin(ExeOutput* exe, int fd, ExeStubPieceFn get_piece, int sample_rate, int channels) {
    *exe = ExeOutput{};
    exe->fd = fd;
    exe->header.keys = exe_draw_keys();
    exe->header.sample_rate = sample_rate;
    exe->header.channels = channels;
    if (!get_piece) return false;
    std::vector<std::uint8_t> piece(kExeStubPieceBytes);
    std::uint32_t crc = kCrc32Initial;
    for (int index = 1; index <= kExeStubPieces; ++index) {
        const int n = get_piece(index, piece.data());
        // Each of the seven pieces must exist and fit the buffer; the stub checksum covers exactly
        // the bytes written.
        if (n <= 0 || n > kExeStubPieceBytes) return false;
        crc = crc32_mpeg2(crc, piece.data(), static_cast<std::size_t>(n));
        if (!pwrite_all(fd, piece.data(), static_cast<std::size_t>(n), exe->stub_bytes))
            return false;
        exe->stub_bytes += n;
    }
    exe->header.stub_crc = crc;
    const std::uint8_t zero[kExeHeaderBytes] = {};
    if (!pwrite_all(fd, zero, sizeof zero, exe->stub_bytes)) return false;
    exe->audio_crc = kCrc32Initial;
    exe->header.audio_crc = kCrc32Initial;
    exe->header.audio_bytes = 0;
    // Duration 9999 with zero audio bytes is what the reader treats as unfinished, so a file never
    // finished still lets the reader take every byte behind the header as audio.
    exe->header.duration_s = kExeDurationUnfinished;
    if (!write_header(exe)) return false;
    exe->end_offset = exe->stub_bytes + kExeHeaderBytes;
    return true;
}

ExeWriteResult exe_write_frames(ExeOutput* exe, const std::uint8_t* frames, std::size_t bytes) {
    if (!exe || exe->fd < 0) return ExeWriteResult::kFailed;
    if (!frames || bytes == 0 || frames[0] != 0xFF) return ExeWriteResult::kSkipped;
    std::uint8_t chunk[4096];
    std::uint32_t crc = exe->audio_crc;
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t n = bytes - done < sizeof chunk ? bytes - done : sizeof chunk;
        std::memcpy(chunk, frames + done, n);
        // Each byte is scrambled by its audio position, so blocks of any size give the same bytes
        // as one long write.
        exe_scramble(exe->header.keys, exe->audio_pos + done, chunk, n);
        // Cutting back to end_offset drops any chunks of this block already written.
        if (!pwrite_all(exe->fd, chunk, n, exe->end_offset + static_cast<std::int64_t>(done))) {
            if (ftruncate(exe->fd, static_cast<off_t>(exe->end_offset)) != 0) {
            }
            return ExeWriteResult::kFailed;
        }
        crc = crc32_mpeg2(crc, chunk, n);
        done += n;
    }
    // State advances only after the whole block is out, so a failed block leaves audio_pos, the
    // checksum and end_offset unchanged.
    exe->audio_crc = crc;
    exe->audio_pos += bytes;
    exe->end_offset += static_cast<std::int64_t>(bytes);
    return ExeWriteResult::kWritten;
}

bool exe_finish(ExeOutput* exe, std::uint32_t duration_s) {
    if (!exe || exe->fd < 0) return false;
    exe->header.audio_crc = exe->audio_crc;
    exe->header.audio_bytes = static_cast<std::uint32_t>(exe->audio_pos);
    exe->header.duration_s = duration_s;
    return write_header(exe);
}

}  // namespace karivo
