// The packed EXE layout shared by the writer and the player: checksum, per-file key bytes,
// scrambling of the audio bytes and the enciphered 320-byte header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

constexpr int kExeHeaderBytes = 320;
// The player stub is padded to this size, so the header and the audio start at fixed places.
constexpr std::int64_t kExeStubBytes = 499712;
constexpr std::int64_t kExeAudioStart = 500032;
constexpr int kExeStubPieces = 7;
constexpr int kExeStubPieceBytes = 82020;  // the caller's buffer for one stub piece
constexpr std::uint32_t kExeDurationUnfinished = 9999;
constexpr std::uint32_t kCrc32Initial = 0xFFFFFFFFu;

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, most significant bit first, no inversion) of
// `bytes` continued from `crc` (start with kCrc32Initial). Any thread.
std::uint32_t crc32_mpeg2(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes);

struct ExeKeys {
    std::uint8_t a = 0, b = 0, c = 0, d = 0, e = 0;
    int key_len = 0;  // 64..399
};

// Draws kE, kA, kB, kC, kD and key_len from rand() (never seeded here). Not thread-safe.
ExeKeys exe_draw_keys();

// The key byte for audio byte number `pos` (counted from the first audio byte).
std::uint8_t exe_key_byte(const ExeKeys& keys, std::uint64_t pos);
// Xors `bytes` in place with the key bytes for positions pos, pos+1, ...; applying it twice
// gives the original bytes back.
void exe_scramble(const ExeKeys& keys, std::uint64_t pos, std::uint8_t* data, std::size_t bytes);

struct ExeHeader {
    std::uint32_t audio_bytes = 0;
    std::uint32_t duration_s = kExeDurationUnfinished;
    ExeKeys keys;
    int sample_rate = 0;
    int channels = 0;
    std::uint32_t stub_crc = kCrc32Initial;
    std::uint32_t audio_crc = kCrc32Initial;
};

// The plain (not enciphered) 320-byte record.
void exe_build_header(const ExeHeader& h, std::uint8_t out[kExeHeaderBytes]);
// Reads a plain record; false when its marks or constant fields are not those of a header.
bool exe_parse_header(const std::uint8_t in[kExeHeaderBytes], ExeHeader* h);
// DES-ECB three times with the three fixed keys, and the inverse.
void exe_encipher_header(std::uint8_t data[kExeHeaderBytes]);
void exe_decipher_header(std::uint8_t data[kExeHeaderBytes]);

}  // namespace karivo
