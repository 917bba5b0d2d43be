// One slot's record of the slot decoder (internal to the mpa_slot*.cpp files).
#pragma once

#include <cstdint>
#include <memory>

#include "mp3/layer2_tables.h"
#include "mp3/layer3_core.h"
#include "mp3/mpa_header.h"
#include "mp3/mpa_subbands.h"
#include "mp3/polyphase_synthesis.h"

namespace karivo {

constexpr int kMpaReservoirBytes = 8192;
// When the reservoir's fill reaches this, the bytes the next frame reaches back for are
// moved to its start (a Layer III frame's own main data then still fits behind them).
constexpr int kMpaReservoirCompactAt = 6693;

// Per-slot options: output rate divider (as a shift), options word (8-bit output,
// channel selection) and frequency limit. Opening sets shift 0, options 0, 24000 Hz.
struct MpaSlotOptions {
    int rate_shift = 0;
    int options = 0;
    int freq_limit_hz = 24000;
};

struct MpaSlotState {
    MpaHeader header;  // the opened stream's first header and geometry
    MpaSlotOptions options;
    int sample_rate_hz = 0;  // remembered by mpa_frame_setup
    int out_bytes = 0;       // PCM bytes of one frame, remembered by mpa_frame_setup
    int last_out_bytes = 0;  // bytes the last decoded frame left in `output`
    std::unique_ptr<std::uint8_t[]> output;  // 2 * out_bytes, zero-filled at open
    int output_capacity = 0;

    // Layer I and II.
    MpaSubbandFrame subbands;
    mp3::PolyphaseSynthesis synthesis;

    // Layer III: the core and the slot's own main-data reservoir.
    mp3::Layer3Core layer3;
    std::uint8_t reservoir[kMpaReservoirBytes];
    int reservoir_fill = 0;
};

// Decodes one Layer III frame (header already checked, frame_bytes >= its frame length)
// into state->output. A frame whose main_data_begin reaches back further than the
// reservoir holds is not decoded: the output keeps the previous frame's samples.
void mpa_slot_decode_layer3(MpaSlotState* state, const MpaHeader& header, const std::uint8_t* frame,
                            int frame_bytes);

}  // namespace karivo
