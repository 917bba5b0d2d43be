// Header parsing, the frame-length rule, VBR-header geometry and the Layer II tables
// of the slot decoder.
#include "mp3/mpa_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mp3/layer1_decode.h"
#include "mp3/layer2_tables.h"

namespace karivo {
namespace {

struct ParseCase {
    std::uint8_t bytes[4];
    int result;
    int version, layer, crc_present, sample_rate, channels, frame_bytes;
};

TEST(MpaHeader, ParsesFieldsAndRejectsInvalidHeaders) {
    const ParseCase cases[] = {
        // MPEG-1 Layer III 128 kbit/s 44.1 kHz joint stereo, padded: 417 + 1.
        {{0xFF, 0xFB, 0x92, 0x64}, MPA_ERROR_NONE, 1, 3, 0, 44100, 2, 418},
        // MPEG-1 Layer II 192 kbit/s 48 kHz with CRC, single channel.
        {{0xFF, 0xFC, 0xA4, 0xC0}, MPA_ERROR_NONE, 1, 2, 1, 48000, 1, 576},
        // MPEG-1 Layer I 32 kbit/s 32 kHz padded: (12 + 1) * 4.
        {{0xFF, 0xFF, 0x1A, 0xC4}, MPA_ERROR_NONE, 1, 1, 0, 32000, 1, 52},
        // MPEG-1 Layer I 384 kbit/s 48 kHz.
        {{0xFF, 0xFE, 0xC4, 0x04}, MPA_ERROR_NONE, 1, 1, 1, 48000, 2, 384},
        // MPEG-2 Layer III 64 kbit/s 22.05 kHz: 144000 * 64 / 22050 / 2.
        {{0xFF, 0xF3, 0x80, 0xC4}, MPA_ERROR_NONE, 2, 3, 0, 22050, 1, 208},
        // MPEG-2 Layer II 160 kbit/s 24 kHz.
        {{0xFF, 0xF5, 0xE4, 0x00}, MPA_ERROR_NONE, 2, 2, 0, 24000, 2, 960},
        // MPEG 2.5 Layer III 8 kbit/s 8 kHz, and the reserved version bits read the same.
        {{0xFF, 0xE3, 0x18, 0xC0}, MPA_ERROR_NONE, 3, 3, 0, 8000, 1, 72},
        {{0xFF, 0xEB, 0x18, 0xC0}, MPA_ERROR_NONE, 3, 3, 0, 8000, 1, 72},
        {{0xFE, 0xFB, 0x92, 0x64}, MPA_ERROR_NO_SYNC, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xDB, 0x92, 0x64}, MPA_ERROR_NO_SYNC, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xFB, 0xF2, 0x64}, MPA_ERROR_BAD_HEADER, 0, 0, 0, 0, 0, 0},  // index 15
        {{0xFF, 0xFB, 0x02, 0x64}, MPA_ERROR_BAD_HEADER, 0, 0, 0, 0, 0, 0},  // free format
        {{0xFF, 0xFB, 0x9C, 0x64}, MPA_ERROR_BAD_HEADER, 0, 0, 0, 0, 0, 0},  // rate index 3
        {{0xFF, 0xF9, 0x92, 0x64}, MPA_ERROR_BAD_HEADER, 0, 0, 0, 0, 0, 0},  // layer bits 00
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2])
                                          << " " << int(c.bytes[3]));
        MpaHeader h;
        ASSERT_EQ(mpa_parse_header(c.bytes, &h), c.result);
        if (c.result != MPA_ERROR_NONE) continue;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.crc_present, c.crc_present);
        EXPECT_EQ(h.sample_rate, c.sample_rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.bits, 16);
        EXPECT_EQ(mpa_frame_length_bytes(h.version, h.layer,
                                         mpa_bitrate_kbps(h.version, h.layer, h.bitrate_index),
                                         h.sample_rate, h.padding),
                  c.frame_bytes);
    }
    MpaHeader h;
    const std::uint8_t fields[4] = {0xFF, 0xFB, 0x93, 0x7F};
    ASSERT_EQ(mpa_parse_header(fields, &h), MPA_ERROR_NONE);
    EXPECT_EQ(h.bitrate_index, 9);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_extension, 3);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
}

// A Layer III frame (MPEG-1 stereo, no CRC, 128 kbit/s 44.1 kHz) with a VBR header.
std::vector<std::uint8_t> frame_with_tag(const char* tag, std::uint32_t flags) {
    std::vector<std::uint8_t> f(417, 0);
    const std::uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
    std::memcpy(f.data(), header, 4);
    std::uint8_t* t = f.data() + 4 + 32;
    std::memcpy(t, tag, 4);
    auto put = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8),
        p[3] = std::uint8_t(v);
    };
    if (std::strcmp(tag, "VBRI") == 0) {
        put(t + 10, 123456);
        put(t + 14, 789);
    } else {
        put(t + 4, flags);
        put(t + 8, 789);
        put(t + 12, 123456);
    }
    return f;
}

TEST(MpaHeader, GeometryWithAndWithoutVbrHeader) {
    MpaHeader h;
    std::vector<std::uint8_t> plain = frame_with_tag("none", 0);
    ASSERT_EQ(mpa_read_frame_geometry(plain.data(), plain.size(), &h), MPA_ERROR_NONE);
    EXPECT_EQ(h.bit_rate, 128000);
    EXPECT_EQ(h.vbr_frames, 0);
    EXPECT_EQ(h.min_frame_bytes, 417);
    EXPECT_EQ(h.max_frame_bytes, 418);
    EXPECT_EQ(h.tag_frame_bytes, 0);
    EXPECT_EQ(h.out_bytes, 4608);

    for (const char* tag : {"Xing", "VBRI"}) {
        std::vector<std::uint8_t> f = frame_with_tag(tag, 3);
        ASSERT_EQ(mpa_read_frame_geometry(f.data(), f.size(), &h), MPA_ERROR_NONE) << tag;
        EXPECT_EQ(h.bit_rate, 0);
        EXPECT_EQ(h.vbr_frames, 789);
        EXPECT_EQ(h.vbr_bytes, 123456);
        EXPECT_EQ(h.tag_frame_bytes, 417);
        EXPECT_EQ(h.min_frame_bytes, 104);       // 32 kbit/s
        EXPECT_EQ(h.max_frame_bytes, 1044 + 1);  // 320 kbit/s plus padding
    }
    // Only the byte count present: it follows the flags word directly.
    std::vector<std::uint8_t> bytes_only = frame_with_tag("Xing", 2);
    ASSERT_EQ(mpa_read_frame_geometry(bytes_only.data(), bytes_only.size(), &h), MPA_ERROR_NONE);
    EXPECT_EQ(h.vbr_frames, 0);
    EXPECT_EQ(h.vbr_bytes, 789);

    std::vector<std::uint8_t> no_flags = frame_with_tag("Xing", 0x0C);
    EXPECT_EQ(mpa_read_frame_geometry(no_flags.data(), no_flags.size(), &h), MPA_ERROR_BAD_HEADER);
    // A "Xing" cut off before its flags word is unusable; bytes beyond `length` are not read.
    EXPECT_EQ(mpa_read_frame_geometry(no_flags.data(), 4 + 32 + 6, &h), MPA_ERROR_BAD_HEADER);
    EXPECT_EQ(mpa_read_frame_geometry(no_flags.data(), 3, &h), MPA_ERROR_NO_SYNC);
}

TEST(MpaScalefactors, FollowTheTwoToTheMinusThirdRule) {
    EXPECT_FLOAT_EQ(mpa_scalefactor(0), 2.0f);
    EXPECT_FLOAT_EQ(mpa_scalefactor(3), 1.0f);
    for (int i = 1; i < 63; ++i)
        EXPECT_NEAR(mpa_scalefactor(i) / mpa_scalefactor(i - 1), std::pow(2.0, -1.0 / 3.0), 1e-6);
}

TEST(MpaLayer2Tables, ChoiceFollowsTheBitRatePerChannel) {
    struct Case {
        int version, rate_index, mode, bitrate_index;
        Layer2TableId table;
    } cases[] = {
        {1, 1, 0, 10, LAYER2_TABLE_A},    // 48 kHz stereo 192: 96 per channel
        {1, 1, 3, 2, LAYER2_TABLE_C},     // 48 kHz mono 48
        {1, 0, 0, 10, LAYER2_TABLE_B},    // 44.1 kHz stereo 192
        {1, 0, 3, 3, LAYER2_TABLE_A},     // 44.1 kHz mono 56
        {1, 0, 3, 5, LAYER2_TABLE_A},     // 44.1 kHz mono 80
        {1, 0, 3, 6, LAYER2_TABLE_B},     // 44.1 kHz mono 96
        {1, 0, 1, 4, LAYER2_TABLE_C},     // 44.1 kHz joint 64: 32 per channel
        {1, 2, 3, 1, LAYER2_TABLE_D},     // 32 kHz mono 32
        {1, 2, 0, 6, LAYER2_TABLE_D},     // 32 kHz stereo 96: 48 per channel
        {1, 2, 2, 8, LAYER2_TABLE_A},     // 32 kHz dual 128
        {1, 2, 0, 14, LAYER2_TABLE_B},    // 32 kHz stereo 384
        {1, 0, 0, 1, LAYER2_TABLE_C},     // stereo 32 (not allowed): lowest table
        {1, 0, 3, 14, LAYER2_TABLE_B},    // mono 384 (not allowed): highest table
        {2, 1, 0, 14, LAYER2_TABLE_LSF},  // lower sampling frequencies
        {1, 3, 0, 10, LAYER2_TABLE_NONE}, {1, 0, 0, 15, LAYER2_TABLE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer2_choose_table(c.version, c.rate_index, c.mode, c.bitrate_index), c.table)
            << c.version << " " << c.rate_index << " " << c.mode << " " << c.bitrate_index;
}

TEST(MpaLayer2Tables, TablesAreConsistent) {
    const Layer2QuantClass* classes = layer2_quant_classes();
    for (int i = 0; i < 17; ++i) {
        const Layer2QuantClass& c = classes[i];
        if (c.grouped) {
            // Three samples share the smallest codeword that holds steps^3 values.
            const int values = c.steps * c.steps * c.steps;
            EXPECT_GE(1 << c.bits, values);
            EXPECT_LT(1 << (c.bits - 1), values);
        } else {
            EXPECT_EQ(c.steps, (1 << c.bits) - 1);
        }
        if (i > 0) {
            EXPECT_GT(c.steps, classes[i - 1].steps);
        }
    }
    const struct {
        Layer2TableId id;
        int sblimit;
        int total_nbal_bits;  // allocation bits of one channel
    } expect[] = {{LAYER2_TABLE_A, 27, 11 * 4 + 12 * 3 + 4 * 2},
                  {LAYER2_TABLE_B, 30, 11 * 4 + 12 * 3 + 7 * 2},
                  {LAYER2_TABLE_C, 8, 2 * 4 + 6 * 3},
                  {LAYER2_TABLE_D, 12, 2 * 4 + 10 * 3},
                  {LAYER2_TABLE_LSF, 30, 4 * 4 + 7 * 3 + 19 * 2}};
    for (const auto& e : expect) {
        const Layer2AllocTable* t = layer2_alloc_table(e.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->sblimit, e.sblimit);
        int bits = 0;
        for (int sb = 0; sb < t->sblimit; ++sb) {
            const int nbal = t->nbal[sb];
            bits += nbal;
            ASSERT_GE(nbal, 2);
            if (sb > 0) {
                EXPECT_LE(nbal, t->nbal[sb - 1]) << "allocation bits shrink upwards";
            }
            // Every allocation value names a class, with more steps for larger values.
            for (int a = 1; a < (1 << nbal); ++a) {
                ASSERT_GE(t->class_index[sb][a], 0) << e.id << " sb " << sb << " a " << a;
                if (a > 1) {
                    EXPECT_GT(t->class_index[sb][a], t->class_index[sb][a - 1]);
                }
            }
        }
        EXPECT_EQ(bits, e.total_nbal_bits);
    }
    EXPECT_EQ(layer2_alloc_table(LAYER2_TABLE_NONE), nullptr);
}

}  // namespace
}  // namespace karivo
