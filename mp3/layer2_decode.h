// Layer II bitstream decoding: bit allocation, scale-factor selection, scale factors
// and (grouped) requantisation of one frame into subband samples. Pure function; any
// thread; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mp3/layer2_tables.h"
#include "mp3/mpa_header.h"
#include "mp3/mpa_subbands.h"

namespace karivo {

// Builds the constant Layer II tables (allocation, quantisation, scale factors) so that
// no decode pays for it. Called when a slot opens; idempotent and thread-safe.
void layer2_prepare_tables();

// Decodes the Layer II frame at frame[0..frame_bytes) with header `header` and the
// allocation table `table` (layer2_alloc_table of layer2_choose_table) into *out: 36
// blocks per channel. The CRC word, when present, is skipped unchecked. Missing bytes
// read as zero bits. Returns true when every bit the frame needs was inside frame_bytes.
bool layer2_decode_frame(const MpaHeader& header, const Layer2AllocTable& table,
                         const std::uint8_t* frame, std::size_t frame_bytes, MpaSubbandFrame* out);

}  // namespace karivo
