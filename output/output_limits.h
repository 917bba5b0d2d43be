// Size limits the output writer enforces, with an override for tests that cannot write
// gigabytes.
#pragma once

#include <cstdint>

namespace karivo {

// Replaces the WAV data limit (0 restores the format's own limit). Between outputs only.
void output_set_wav_limit_override(std::uint64_t data_bytes);
// The limit in force for frames of `block_align` bytes.
std::uint64_t output_wav_data_limit(int block_align);

}  // namespace karivo
