// Intensity stereo through the Layer III core, on frames written bit by bit here (no
// encoder at hand makes intensity stereo): the left channel carries one spectral line,
// the right channel only intensity positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mp3/layer3_core.h"

namespace karivo::mp3 {
namespace {

class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> b) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    std::vector<std::uint8_t> bytes(std::size_t size) const {
        std::vector<std::uint8_t> out = bytes_;
        out.resize(size, 0);
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

struct GranuleFields {
    int part2_3_length, big_values, global_gain, scalefac_compress;
};

void put_granule(BitWriter& w, bool mpeg1, const GranuleFields& g) {
    w.put(static_cast<std::uint32_t>(g.part2_3_length), 12);
    w.put(static_cast<std::uint32_t>(g.big_values), 9);
    w.put(static_cast<std::uint32_t>(g.global_gain), 8);
    w.put(static_cast<std::uint32_t>(g.scalefac_compress), mpeg1 ? 4 : 9);
    w.put(0, 1);  // no window switching
    w.put(1, 5);  // table_select[0] = 1
    w.put(0, 5);
    w.put(0, 5);
    w.put(15, 4);  // region0_count: region 0 covers the line
    w.put(7, 3);
    if (mpeg1) w.put(0, 1);  // preflag
    w.put(0, 1);             // scalefac_scale
    w.put(0, 1);             // count1table_select
}

struct ChannelEnergy {
    double left = 0, right = 0;
    double max_difference = 0;  // largest |left - right|
};

// Decodes `frames` copies of one joint-stereo, intensity-only frame and measures both
// channels.
ChannelEnergy decode_copies(bool mpeg1, int frames) {
    const std::uint8_t header[4] = {0xFF, static_cast<std::uint8_t>(mpeg1 ? 0xFB : 0xF3),
                                    static_cast<std::uint8_t>(mpeg1 ? 0x90 : 0x80), 0x54};
    Layer3Frame frame;
    EXPECT_TRUE(layer3_parse_header(header, &frame));
    EXPECT_EQ(frame.mode, 1);
    EXPECT_EQ(frame.mode_extension, 1);

    // Left: one pair (1, 0) from table 1 ("01", sign "0") at global gain 180.
    // Right: MPEG-1 scale factors of zero bits (intensity position 0: all to the right);
    // lower sampling frequencies: seven 1-bit positions of 0 (equal on both sides).
    const GranuleFields left{3, 1, 180, 0};
    const GranuleFields right = mpeg1 ? GranuleFields{0, 0, 0, 0} : GranuleFields{7, 0, 0, 72};
    BitWriter side;
    if (mpeg1) {
        side.put(0, 9);
        side.put(0, 3);
        side.put(0, 8);
        for (int gr = 0; gr < 2; ++gr) {
            put_granule(side, true, left);
            put_granule(side, true, right);
        }
    } else {
        side.put(0, 8);
        side.put(0, 2);
        put_granule(side, false, left);
        put_granule(side, false, right);
    }
    BitWriter main;
    for (int gr = 0; gr < frame.granules; ++gr) {
        main.put(0b010, 3);
        if (!mpeg1) main.put(0, 7);
    }
    const auto side_bytes = side.bytes(static_cast<std::size_t>(frame.side_info_bytes));
    const auto main_bytes = main.bytes(static_cast<std::size_t>(frame.main_data_bytes));

    Layer3SideInfo info;
    layer3_read_side_info(frame, side_bytes.data(), &info);
    EXPECT_EQ(info.granule[0][0].part2_3_length, 3);
    static Layer3Core core;
    layer3_core_reset(&core);
    std::vector<std::int16_t> pcm(1152 * 2);
    const Layer3Output out{pcm.data(), 0, 0, PcmClamp::kSymmetric};
    ChannelEnergy e;
    for (int f = 0; f < frames; ++f) {
        layer3_decode_frame(&core, frame, info, main_bytes.data(),
                            static_cast<int>(main_bytes.size()), out);
        const int n = layer3_samples_per_channel(frame, 0);
        for (int i = 0; i < n; ++i) {
            const double l = pcm[2 * i], r = pcm[2 * i + 1];
            e.left += l * l;
            e.right += r * r;
            e.max_difference = std::fmax(e.max_difference, std::fabs(l - r));
        }
    }
    return e;
}

TEST(Layer3Stereo, Mpeg1IntensityPositionZeroSendsEverythingRight) {
    const ChannelEnergy e = decode_copies(true, 4);
    EXPECT_GT(e.right, 1000.0);
    EXPECT_EQ(e.left, 0.0);
}

TEST(Layer3Stereo, LowRateIntensityPositionZeroKeepsBothSidesEqual) {
    const ChannelEnergy e = decode_copies(false, 6);
    EXPECT_GT(e.left, 1000.0);
    EXPECT_NEAR(e.right, e.left, e.left * 1e-6);
    EXPECT_LE(e.max_difference, 1.0);
}

}  // namespace
}  // namespace karivo::mp3
