// Layer I bitstream decoding: bit allocation, scale factors and requantisation of
// one frame into subband samples. Pure function; any thread; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mp3/mpa_header.h"
#include "mp3/mpa_subbands.h"

namespace karivo {

// Decodes the Layer I frame at frame[0..frame_bytes) whose header is `header` (as parsed
// by mpa_parse_header) into *out: 12 blocks per channel. The CRC word, when present, is
// skipped unchecked. Missing bytes read as zero bits, so a short frame decodes quietly.
// Returns true when every bit the frame needs was inside frame_bytes.
bool layer1_decode_frame(const MpaHeader& header, const std::uint8_t* frame,
                         std::size_t frame_bytes, MpaSubbandFrame* out);

// Builds the constant tables of Layer I (and the scale factors Layer II shares) so that
// no decode pays for it. Called when a slot opens; idempotent and thread-safe.
void layer1_prepare_tables();

// Scale factor of index 0..63: 2 * 2^(-index/3) (index 63, unused by encoders, follows
// the same rule).
float mpa_scalefactor(int index);

}  // namespace karivo
