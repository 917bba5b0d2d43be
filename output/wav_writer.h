// The 44-byte WAV header of 16-bit PCM outputs and the two size fields in it.
#pragma once

#include <cstdint>

namespace karivo {

constexpr int kWavHeaderBytes = 44;
// The RIFF size field holds data bytes + 36 in 32 bits.
constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

// Fills `header` with the 44 bytes for 16-bit PCM of `channels` at `sample_rate` with
// `data_bytes` of samples. Any thread.
void wav_build_header(std::uint8_t header[kWavHeaderBytes], int channels, int sample_rate,
                      std::uint32_t data_bytes);

// Writes the header at the current position of `fd` (the start of a new file). Returns
// false when it could not be written whole.
bool wav_write_header(int fd, int channels, int sample_rate, std::uint32_t data_bytes);

// Writes data_bytes + 36 at offset 4 and data_bytes at offset 40 without moving the file
// position. Returns false when either write failed.
bool wav_patch_sizes(int fd, std::uint32_t data_bytes);

// The most sample bytes a WAV output may hold: the size limit rounded down to whole
// frames of `block_align` bytes.
std::uint64_t wav_max_data_bytes(int block_align);

}  // namespace karivo
