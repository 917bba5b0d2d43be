// Layer III frames of the slot decoder: the slot's own main-data reservoir in front of
// the shared Layer III core.
#include <cstring>

#include "mp3/mpa_slot_state.h"

namespace karivo {

void mpa_slot_decode_layer3(MpaSlotState* state, const MpaHeader& header, const std::uint8_t* frame,
                            int frame_bytes) {
    mp3::Layer3Frame l3;
    if (!mp3::layer3_parse_header(frame, &l3)) return;
    const int side_at = 4 + (header.crc_present ? 2 : 0);  // the CRC word is not checked
    const int own_bytes = frame_bytes - side_at - l3.side_info_bytes;
    if (own_bytes < 0) return;

    mp3::Layer3SideInfo side;
    mp3::layer3_read_side_info(l3, frame + side_at, &side);
    const int reach_back = side.main_data_begin;

    // Keep the reservoir contiguous: once it is nearly full, only the bytes this frame
    // reaches back for are still needed, so they move to the start.
    if (state->reservoir_fill >= kMpaReservoirCompactAt) {
        const int keep = reach_back < state->reservoir_fill ? reach_back : state->reservoir_fill;
        std::memmove(state->reservoir, state->reservoir + state->reservoir_fill - keep,
                     std::size_t(keep));
        state->reservoir_fill = keep;
    }
    const int held = state->reservoir_fill;
    int append = own_bytes;
    if (append > kMpaReservoirBytes - held) append = kMpaReservoirBytes - held;
    std::memcpy(state->reservoir + held, frame + side_at + l3.side_info_bytes, std::size_t(append));
    state->reservoir_fill = held + append;

    // A reach-back beyond what is held cannot be decoded: the output buffer keeps the
    // previous frame's samples, which the batch reports again.
    if (reach_back > held) return;

    mp3::Layer3Output out{};
    out.pcm = reinterpret_cast<std::int16_t*>(state->output.get());
    out.downsample_shift = state->options.rate_shift;
    out.mono = 0;
    out.clamp = mp3::PcmClamp::kFull;
    const int samples = mp3::layer3_decode_frame(
        &state->layer3, l3, side, state->reservoir + held - reach_back, reach_back + append, out);
    state->last_out_bytes = samples * l3.channels * 2;
}

}  // namespace karivo
