// Layer III decoding core shared by the stream decoder (Mp3Sd) and the slot decoder.
// It decodes the side information and the main data of one frame into PCM:
// scale factors (MPEG-1 and the lower-sampling-frequency variant), Huffman data,
// requantisation, middle/side and intensity stereo, alias reduction, IMDCT with
// overlap-add, frequency inversion and the polyphase synthesis.
//
// What the core does NOT do, so that each decoder can choose: finding sync, checking
// the CRC, keeping the bit reservoir (the caller hands over contiguous main data),
// and deciding what an unreachable reservoir gives (see layer3_conceal_frame).
//
// Use:
//   Layer3Frame frame;  layer3_parse_header(bytes, &frame)           (4 header bytes)
//   layer3_read_side_info(frame, bytes + 4 (+2 with CRC), &side)    (side info bytes)
//   ... append the frame's own main data to the caller's reservoir ...
//   layer3_decode_frame(&core, frame, side, main_data, main_data_bytes, out)
// Threads: a Layer3Core is used by one thread at a time; the tables are constant
// (built on first use of layer3_core_reset; call it before any real-time use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mp3/polyphase_synthesis.h"

namespace karivo::mp3 {

// The header fields the core needs, filled by layer3_parse_header or by the caller.
struct Layer3Frame {
    int version_code;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5
    int samplerate_index;  // 0..2
    int sample_rate_hz;    // 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
    int bitrate_index;     // 1..14 (0 = free format, which the core cannot size)
    int bitrate_kbps;
    int crc_present;      // 1 when a 16-bit CRC word follows the header
    int padding;          // 0 or 1
    int mode;             // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension;   // bit 1 = middle/side, bit 0 = intensity (joint stereo only)
    int channels;         // 1 for single channel, else 2
    int granules;         // 2 for MPEG-1, 1 otherwise
    int frame_bytes;      // whole frame length from the frame-length rule (padding incl.)
    int side_info_bytes;  // 32/17 (MPEG-1 stereo/mono) or 17/9 (otherwise)
    int main_data_bytes;  // frame_bytes - 4 - (2 if CRC) - side_info_bytes; may be < 0
                          // for a corrupt header: the caller must then skip the frame
};

// Parses four header bytes of a Layer III frame.
// Returns false (and leaves *out unspecified) unless: 11 sync bits set, layer bits 01,
// version bits not 01, bit-rate index 1..14, sample-rate index not 3.
bool layer3_parse_header(const std::uint8_t* header4, Layer3Frame* out);

// Per granule and channel side information. Plain data.
struct Layer3GranuleChannel {
    int part2_3_length;
    int big_values;
    int global_gain;
    int scalefac_compress;  // 4 bits (MPEG-1) or 9 bits (others)
    int window_switching;
    int block_type;  // 0 normal, 1 start, 2 short, 3 stop
    int mixed_block;
    int table_select[3];
    int subblock_gain[3];
    int region0_count;
    int region1_count;
    int preflag;  // MPEG-1: read; others: derived from scalefac_compress
    int scalefac_scale;
    int count1table_select;
};

struct Layer3SideInfo {
    int main_data_begin;  // bytes back into the reservoir (9 bits MPEG-1, 8 otherwise)
    int private_bits;
    int scfsi[2][4];                     // MPEG-1 only
    Layer3GranuleChannel granule[2][2];  // [granule][channel]
};

// Reads the side information that starts at `side_bytes` (behind header and CRC word);
// exactly frame.side_info_bytes bytes are read. A big_values above 288 zeroes that
// granule's part2_3_length, big_values and global_gain (a broken stream then decodes
// to silence instead of reading out of range).
void layer3_read_side_info(const Layer3Frame& frame, const std::uint8_t* side_bytes,
                           Layer3SideInfo* out);

// Zeroes every granule and channel (an empty spectrum), keeping nothing of `side`.
void layer3_clear_side_info(Layer3SideInfo* side);

// CRC-16 (polynomial 0x8005, initial value 0xFFFF) over header bytes 2..3 and the side
// information, as stored in the CRC word behind a protected header.
std::uint16_t layer3_frame_crc(const std::uint8_t* header4, const std::uint8_t* side_bytes,
                               int side_info_bytes);

// Decoder state: spectra, IMDCT overlap, synthesis memory. Plain data of about 20 KiB,
// owned by the caller; nothing inside is allocated.
struct Layer3Core {
    float spectrum[2][576];  // requantised / stereo-processed values of one granule
    float overlap[2][576];   // IMDCT overlap-add memory per channel
    PolyphaseSynthesis synthesis;
    int scalefac[2][39];             // last granule's scale factors (MPEG-1 scfsi reuse)
    int intensity_scalefac[39];      // LSF intensity positions of the right channel
    int nonzero_end[2];              // index behind the last non-zero value per channel
    float subband_slots[2][18][32];  // hybrid filter output: [channel][time slot][subband]
};

// Clears all state (empty overlap, silent synthesis). Builds the shared constant
// tables on its first call (not real-time safe the first time only).
void layer3_core_reset(Layer3Core* core);

// Where and how a decoded frame's PCM goes.
struct Layer3Output {
    std::int16_t* pcm;     // interleaved; room for layer3_output_samples(...) values
    int downsample_shift;  // 0, 1 or 2: output rate divided by 1, 2 or 4
    int mono;              // non-zero: one output channel (a stereo stream is mixed)
    PcmClamp clamp;
};

// Samples per channel that one frame yields: 1152 or 576, shifted right by
// downsample_shift.
int layer3_samples_per_channel(const Layer3Frame& frame, int downsample_shift);
// Total interleaved int16 values one frame writes with `out`'s settings.
int layer3_output_samples(const Layer3Frame& frame, const Layer3Output& out);

// Decodes the granules of one frame.
// Expects: `main_data` points main_data_begin bytes before this frame's own main data,
//   and `main_data_bytes` bytes are readable from there (at least main_data_begin +
//   the frame's own main data). Reads never go past main_data_bytes, whatever the side
//   information claims.
// Writes: layer3_output_samples(frame, out) values to out.pcm.
// Returns: samples per channel written.
// Real-time safe.
int layer3_decode_frame(Layer3Core* core, const Layer3Frame& frame, const Layer3SideInfo& side,
                        const std::uint8_t* main_data, int main_data_bytes,
                        const Layer3Output& out);

// Produces one frame of output from an all-zero spectrum: only the IMDCT overlap of
// the previous frame and the synthesis memory contribute (a decaying continuation;
// silence after a reset). Used when main data is unreachable or failed its CRC.
// Returns samples per channel written.
int layer3_conceal_frame(Layer3Core* core, const Layer3Frame& frame, const Layer3Output& out);

// A main-data reservoir of fixed capacity: the most recent `kCapacityBytes` bytes of
// main data, kept contiguous so a frame's main data can be handed to the core as one
// pointer. Plain data; no allocation. Per frame:
//   const int before = r.held_bytes;              // reachable if >= main_data_begin
//   r.append(own_main_data, n);
//   layer3_decode_frame(..., r.bytes + before - main_data_begin, main_data_begin + n, ...)
//   r.trim();                                      // keep the newest kCapacityBytes
template <int kCapacityBytes>
struct Layer3Reservoir {
    static constexpr int kMaxFrameMainBytes = 2880;  // room for one frame's own main data
    std::uint8_t bytes[kCapacityBytes + kMaxFrameMainBytes];
    int held_bytes;

    void clear() { held_bytes = 0; }

    // Appends a frame's own main data; n is clipped to 0..kMaxFrameMainBytes.
    // Expects held_bytes <= kCapacityBytes (call trim() after each frame).
    void append(const std::uint8_t* data, int n) {
        if (n < 0) n = 0;
        if (n > kMaxFrameMainBytes) n = kMaxFrameMainBytes;
        std::memcpy(bytes + held_bytes, data, static_cast<std::size_t>(n));
        held_bytes += n;
    }

    // Drops the oldest bytes so that at most kCapacityBytes remain.
    void trim() {
        if (held_bytes <= kCapacityBytes) return;
        const int drop = held_bytes - kCapacityBytes;
        std::memmove(bytes, bytes + drop, kCapacityBytes);
        held_bytes = kCapacityBytes;
    }
};

}  // namespace karivo::mp3
