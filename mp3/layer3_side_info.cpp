// Layer III header fields, side information and the frame CRC.
#include <cstring>

#include "mp3/layer3_bit_reader.h"
#include "mp3/layer3_core.h"
#include "mp3/mpeg_tables.h"

namespace karivo::mp3 {

bool layer3_parse_header(const std::uint8_t* header4, Layer3Frame* out) {
    const std::uint8_t b1 = header4[1], b2 = header4[2], b3 = header4[3];
    // Requires the 11 sync bits, then rejects version_bits 1 and any layer field other than 1.
    if (header4[0] != 0xFF || (b1 & 0xE0) != 0xE0) return false;
    const int version_bits = (b1 >> 3) & 3;
    const int layer_bits = (b1 >> 1) & 3;
    if (version_bits == 1 || layer_bits != 1) return false;
    const int bitrate_index = b2 >> 4;
    const int samplerate_index = (b2 >> 2) & 3;
    // Bit-rate indices 0 and 15 and sample-rate index 3 are refused.
    if (bitrate_index == 0 || bitrate_index == 15 || samplerate_index == 3) return false;

    Layer3Frame f{};
    // version_bits 3, 2 and 0 become version_code 0, 1 and 2, the first index into the rate tables
    // and the scale-factor band table.
    f.version_code = version_bits == 3 ? 0 : (version_bits == 2 ? 1 : 2);
    f.samplerate_index = samplerate_index;
    f.sample_rate_hz = kMpegSampleRateHz[f.version_code][samplerate_index];
    f.bitrate_index = bitrate_index;
    // The second index, 2, selects Layer III in the shared MPEG tables, matching the layer
    // argument passed to mpeg_frame_bytes below.
    f.bitrate_kbps = kMpegBitrateKbps[f.version_code][2][bitrate_index];
    // A cleared protection bit means a 2-byte CRC follows the header.
    f.crc_present = (b1 & 1) == 0 ? 1 : 0;
    f.padding = (b2 >> 1) & 1;
    f.mode = b3 >> 6;
    f.mode_extension = (b3 >> 4) & 3;
    f.channels = f.mode == 3 ? 1 : 2;
    f.granules = f.version_code == 0 ? 2 : 1;
    f.frame_bytes =
        mpeg_frame_bytes(f.version_code, 2, f.bitrate_kbps, f.sample_rate_hz, f.padding);
    if (f.version_code == 0)
        f.side_info_bytes = f.channels == 1 ? 17 : 32;
    else
        f.side_info_bytes = f.channels == 1 ? 9 : 17;
    // For a 417-byte stereo MPEG-1 frame with CRC: 417 - 4 - 2 - 32 = 379 bytes of main data.
    f.main_data_bytes = f.frame_bytes - 4 - (f.crc_present ? 2 : 0) - f.side_info_bytes;
    *out = f;
    return true;
}

void layer3_read_side_info(const Layer3Frame& frame, const std::uint8_t* side_bytes,
                           Layer3SideInfo* out) {
    // The get calls below must keep this exact bitstream order, since each width depends on
    // version, channels and window_switching.
    Layer3BitReader bits(side_bytes, frame.side_info_bytes);
    const bool mpeg1 = frame.version_code == 0;
    const int channels = frame.channels;
    // Zeroing leaves fields that are not read at 0: scfsi and preflag outside MPEG-1,
    // table_select[2] with window switching, and block_type and mixed_block without it.
    std::memset(out, 0, sizeof(*out));
    if (mpeg1) {
        out->main_data_begin = static_cast<int>(bits.get(9));
        out->private_bits = static_cast<int>(bits.get(channels == 1 ? 5 : 3));
        for (int ch = 0; ch < channels; ++ch)
            for (int band = 0; band < 4; ++band)
                out->scfsi[ch][band] = static_cast<int>(bits.get(1));
    } else {
        out->main_data_begin = static_cast<int>(bits.get(8));
        out->private_bits = static_cast<int>(bits.get(channels == 1 ? 1 : 2));
    }
    for (int gr = 0; gr < frame.granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            Layer3GranuleChannel& g = out->granule[gr][ch];
            g.part2_3_length = static_cast<int>(bits.get(12));
            g.big_values = static_cast<int>(bits.get(9));
            g.global_gain = static_cast<int>(bits.get(8));
            // The field is 4 bits wide in MPEG-1 and 9 bits otherwise.
            g.scalefac_compress = static_cast<int>(bits.get(mpeg1 ? 4 : 9));
            g.window_switching = static_cast<int>(bits.get(1));
            if (g.window_switching) {
                g.block_type = static_cast<int>(bits.get(2));
                g.mixed_block = static_cast<int>(bits.get(1));
                for (int r = 0; r < 2; ++r) g.table_select[r] = static_cast<int>(bits.get(5));
                for (int w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<int>(bits.get(3));
                // Implicit region counts: the whole big-value area is regions 0 and 1.
                g.region0_count = g.block_type == 2 && !g.mixed_block ? 8 : 7;
                g.region1_count = 36;
            } else {
                for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<int>(bits.get(5));
                g.region0_count = static_cast<int>(bits.get(4));
                g.region1_count = static_cast<int>(bits.get(3));
            }
            if (mpeg1) g.preflag = static_cast<int>(bits.get(1));
            g.scalefac_scale = static_cast<int>(bits.get(1));
            g.count1table_select = static_cast<int>(bits.get(1));
            // big_values counts pairs, so more than 288 would exceed the 576 lines; such a granule
            // gets zero length, zero big values and zero gain.
            if (g.big_values > 288) {
                g.part2_3_length = 0;
                g.big_values = 0;
                g.global_gain = 0;
            }
        }
    }
}

void layer3_clear_side_info(Layer3SideInfo* side) { std::memset(side, 0, sizeof(*side)); }

std::uint16_t layer3_frame_crc(const std::uint8_t* header4, const std::uint8_t* side_bytes,
                               int side_info_bytes) {
    // CRC-16 with polynomial 0x8005 and initial value 0xFFFF, fed MSB first over header bytes 2
    // and 3, then the side information; bytes 0 and 1 are left out.
    unsigned crc = 0xFFFF;
    auto add_byte = [&crc](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (byte >> bit) & 1u;
            const unsigned top = (crc >> 15) & 1u;
            crc = (crc << 1) & 0xFFFFu;
            // The polynomial is applied when the bit shifted out differs from the incoming bit.
            if (top ^ in) crc ^= 0x8005u;
        }
    };
    add_byte(header4[2]);
    add_byte(header4[3]);
    for (int i = 0; i < side_info_bytes; ++i) add_byte(side_bytes[i]);
    return static_cast<std::uint16_t>(crc);
}

int layer3_samples_per_channel(const Layer3Frame& frame, int downsample_shift) {
    // Each granule is 576 samples; MPEG-1 at shift 1 gives (2*576) >> 1 = 576.
    return (frame.granules * 576) >> downsample_shift;
}

int layer3_output_samples(const Layer3Frame& frame, const Layer3Output& out) {
    const int channels = out.mono ? 1 : frame.channels;
    return layer3_samples_per_channel(frame, out.downsample_shift) * channels;
}

}  // namespace karivo::mp3
