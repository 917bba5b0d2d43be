// Writes packed EXE outputs: the player stub, the enciphered header and the scrambled MP3
// frames, with checksums over the stub and over the scrambled audio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/exe_format.h"

namespace karivo {

// Copies stub piece `index` (1..7) into `buffer` (kExeStubPieceBytes bytes) and returns its
// length (0 or less: no such piece). The zorv_getexedata export of libplasko.so.
using ExeStubPieceFn = int (*)(int index, unsigned char* buffer);

// State of one EXE output. Owned by the output writer.
struct ExeOutput {
    int fd = -1;
    ExeHeader header;
    std::int64_t stub_bytes = 0;  // S: where the header sits
    std::uint64_t audio_pos = 0;  // scrambled bytes written
    std::uint32_t audio_crc = kCrc32Initial;
    std::int64_t end_offset = 0;  // end of the last whole write
};

// Draws the keys, writes the seven stub pieces from `get_piece` and the header (duration
// 9999) at the stub's end. Returns false when a piece is missing or a write failed.
bool exe_begin(ExeOutput* exe, int fd, ExeStubPieceFn get_piece, int sample_rate, int channels);

enum class ExeWriteResult { kInvalid = 0, kWritten, kSkipped, kFailed };

// Scrambles and appends one encoder output block of `bytes` (skipped when empty or not
// starting with 0xFF). A failed write leaves the file as it was before the block. Writer
// thread; does not allocate.
ExeWriteResult exe_write_frames(ExeOutput* exe, const std::uint8_t* frames, std::size_t bytes);

// Writes the finished header (total audio bytes, `duration_s`, audio checksum),
// enciphered, at the stub's end. Returns false when it could not be written. The caller
// closes the file.
bool exe_finish(ExeOutput* exe, std::uint32_t duration_s);

}  // namespace karivo
