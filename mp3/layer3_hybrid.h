// Hybrid filter bank of Layer III (alias reduction, IMDCT with overlap-add, frequency
// inversion) and the hand-over of each granule to the polyphase synthesis. Internal to
// the Layer III core.
#pragma once

#include "mp3/layer3_core.h"
#include "mp3/layer3_tables.h"

namespace karivo::mp3 {

// Builds the IMDCT tables (idempotent, thread-safe).
void layer3_hybrid_init();

// Turns core->spectrum[channel] (576 requantised values of one granule, in bitstream
// order) into core->subband_slots[channel], updating the channel's overlap memory.
// `nonzero_end`: no value at or above this index is non-zero.
void layer3_hybrid_granule(Layer3Core* core, int channel, const Layer3GranuleChannel& granule,
                           const ScaleFactorBands& bands, int nonzero_end);

// Runs the synthesis over core->subband_slots for granule `granule_index` of the frame
// and writes its PCM at the granule's place in out.pcm. Returns samples per channel.
int layer3_synthesise_granule(Layer3Core* core, const Layer3Frame& frame, const Layer3Output& out,
                              int granule_index);

}  // namespace karivo::mp3
