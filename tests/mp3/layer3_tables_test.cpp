// Properties of the Layer III and frame-header tables: every Huffman table is a complete
// prefix code and its lookup decodes every code word; band tables cover the granule.
#include "mp3/layer3_tables.h"

#include <gtest/gtest.h>

#include "mp3/mpeg_tables.h"
#include "mp3/synthesis_window.h"

namespace karivo::mp3 {
namespace {

// Every code length must lie in 1 to 19 bits and every code must fit its length before the
// pairwise prefix check.
TEST(Layer3Tables, HuffmanTablesArePrefixFreeAndComplete) {
    for (int t = 0; t < kLayer3HuffmanCodeTableCount; ++t) {
        const HuffmanCodeTable& table = kLayer3HuffmanCodeTables[t];
        double kraft = 0.0;
        for (int i = 0; i < table.entry_count; ++i) {
            const int len = table.lengths[i];
            ASSERT_GE(len, 1) << table.id;
            ASSERT_LE(len, 19) << table.id;
            // A code at or above 2^len would need more than len bits to write.
            ASSERT_LT(table.codes[i], 1u << len) << "table " << table.id << " entry " << i;
            // Each code of length len takes 2^-len of the code space; codes of lengths 1, 2 and 2
            // sum to 1/2 + 1/4 + 1/4 = 1.
            kraft += 1.0 / static_cast<double>(1u << len);
            for (int j = 0; j < table.entry_count; ++j) {
                if (i == j || table.lengths[j] < len) continue;
                // Shifting code j right by the length difference keeps its first len bits; equal
                // to code i means i is a prefix of j, and equal-length pairs compare whole codes,
                // so duplicates are caught too.
                const unsigned prefix = table.codes[j] >> (table.lengths[j] - len);
                EXPECT_NE(prefix, table.codes[i])
                    << "table " << table.id << ": code " << i << " is a prefix of " << j;
            }
        }
        // Kraft's inequality holds with equality: no code word is missing.
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << table.id;
    }
}

// Selects 0 to 31 are big-value tables and 32 and 33 the two count1 tables; a select with no code
// table must have no lookup either.
TEST(Layer3Tables, LookupsDecodeEveryCodeWord) {
    layer3_tables_init();
    const HuffmanLookupEntry* pool = layer3_huffman_pool();
    for (int select = 0; select < 34; ++select) {
        const bool count1 = select >= 32;
        const HuffmanCodeTable* table =
            count1 ? layer3_count1_code_table(select - 32) : layer3_big_value_code_table(select);
        const HuffmanLookup* lookup =
            count1 ? layer3_count1_lookup(select - 32) : layer3_big_value_lookup(select);
        if (table == nullptr) {
            EXPECT_EQ(lookup, nullptr);
            continue;
        }
        ASSERT_NE(lookup, nullptr);
        // A null entries pointer is how a lookup shows the shared pool ran out.
        ASSERT_NE(lookup->entries, nullptr) << "lookup pool too small";
        for (int i = 0; i < table->entry_count; ++i) {
            // The code word left-aligned in 32 bits, followed by ones.
            const int len = table->lengths[i];
            // The ones are filler after the word; a correct walk must stop after exactly len bits
            // whatever follows. A 3-bit code 010 gives 0x5FFFFFFF.
            std::uint32_t bits = (static_cast<std::uint32_t>(table->codes[i]) << (32 - len)) |
                                 ((1u << (32 - len)) - 1u);
            int used = 0;
            // The top root_bits bits index the root table; while an entry has sub_bits, its length
            // bits are consumed and the next sub_bits bits index the pool at value_or_offset.
            HuffmanLookupEntry e = lookup->entries[bits >> (32 - lookup->root_bits)];
            while (e.sub_bits) {
                used += e.length;
                e = pool[e.value_or_offset + ((bits << used) >> (32 - e.sub_bits))];
            }
            used += e.length;
            // Total bits consumed across root and sub-tables must equal the code length.
            EXPECT_EQ(used, len) << "table " << table->id << " entry " << i;
            // For a table with a width, entry i is the pair (i / width, i % width) packed as x <<
            // 4 | y; width 16 and i 35 give (2, 3), that is 0x23. Width 0 tables give the index
            // itself.
            const int expected = table->width ? ((i / table->width) << 4) | (i % table->width) : i;
            EXPECT_EQ(e.value_or_offset, expected) << "table " << table->id << " entry " << i;
        }
    }
}

TEST(Layer3Tables, BigValueTableMapAndLinbits) {
    EXPECT_EQ(layer3_big_value_code_table(0), nullptr);
    EXPECT_EQ(layer3_big_value_code_table(4), nullptr);
    EXPECT_EQ(layer3_big_value_code_table(14), nullptr);
    // Selects 16 to 23 share code table 16 and 24 to 31 share table 24.
    for (int t = 16; t < 24; ++t) EXPECT_EQ(layer3_big_value_code_table(t)->id, 16);
    for (int t = 24; t < 32; ++t) EXPECT_EQ(layer3_big_value_code_table(t)->id, 24);
    EXPECT_EQ(layer3_big_value_code_table(13)->width, 16);
    // Linbits go by select, not by code table: select 23 and 31 each have 13.
    EXPECT_EQ(kLayer3Linbits[15], 0);
    EXPECT_EQ(kLayer3Linbits[23], 13);
    EXPECT_EQ(kLayer3Linbits[31], 13);
    EXPECT_EQ(layer3_count1_code_table(1)->id, 33);
}

TEST(Layer3Tables, ScaleFactorBandsCoverTheGranule) {
    // For each of the nine rows, long bounds run strictly upwards from 0 to 576 and short bounds
    // from 0 to 192.
    for (int r = 0; r < 9; ++r) {
        const ScaleFactorBands& b = kScaleFactorBands[r];
        EXPECT_EQ(b.long_bounds[0], 0);
        EXPECT_EQ(b.long_bounds[22], 576) << r;
        EXPECT_EQ(b.short_bounds[0], 0);
        EXPECT_EQ(b.short_bounds[13], 192) << r;
        for (int i = 0; i < 22; ++i) EXPECT_LT(b.long_bounds[i], b.long_bounds[i + 1]) << r;
        for (int i = 0; i < 13; ++i) EXPECT_LT(b.short_bounds[i], b.short_bounds[i + 1]) << r;
        // Three short windows of 192 lines fill a granule, as the long bands do.
        EXPECT_EQ(3 * b.short_bounds[13], b.long_bounds[22]);
    }
}

TEST(Layer3Tables, ScaleFactorBitTables) {
    // MPEG-1: the 16 (slen1, slen2) pairs are distinct.
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j)
            EXPECT_FALSE(kLayer3Slen[0][i] == kLayer3Slen[0][j] &&
                         kLayer3Slen[1][i] == kLayer3Slen[1][j]);
    // Lower sampling frequencies: 21 long bands, 12 short bands of three windows, and a
    // mixed block's 6 long bands plus 9 short bands of three windows.
    for (int t = 0; t < 6; ++t) {
        // Each of the six rows holds four band counts for each of long, short and mixed blocks,
        // summed group by group.
        const int* long_counts = kLsfScaleFactorBandCounts[t][0];
        const int* short_counts = kLsfScaleFactorBandCounts[t][1];
        const int* mixed_counts = kLsfScaleFactorBandCounts[t][2];
        const int long_sum = long_counts[0] + long_counts[1] + long_counts[2] + long_counts[3];
        const int short_sum = short_counts[0] + short_counts[1] + short_counts[2] + short_counts[3];
        const int mixed_sum = mixed_counts[0] + mixed_counts[1] + mixed_counts[2] + mixed_counts[3];
        EXPECT_EQ(long_sum, 21) << t;
        EXPECT_EQ(short_sum, 36) << t;
        EXPECT_EQ(mixed_sum, 6 + 27) << t;
    }
    // The pretab values must add up to 19.
    int pretab_sum = 0;
    for (int v : kLayer3Pretab) pretab_sum += v;
    EXPECT_EQ(pretab_sum, 19);
}

TEST(Layer3Tables, FrameHeaderTablesAndFrameLength) {
    // Indexed as version, layer, bitrate index; version 0, layer 2, index 9 is 128 kbps.
    EXPECT_EQ(kMpegBitrateKbps[0][2][9], 128);
    EXPECT_EQ(kMpegBitrateKbps[0][1][14], 384);
    EXPECT_EQ(kMpegBitrateKbps[0][0][14], 448);
    EXPECT_EQ(kMpegBitrateKbps[1][2][14], 160);
    EXPECT_EQ(kMpegBitrateKbps[2][2][1], 8);
    for (int v = 0; v < 3; ++v)
        for (int l = 0; l < 3; ++l) {
            // Index 0 and index 15 are 0, and indices 1 to 14 strictly increase in every version
            // and layer.
            EXPECT_EQ(kMpegBitrateKbps[v][l][0], 0);
            EXPECT_EQ(kMpegBitrateKbps[v][l][15], 0);
            for (int i = 1; i < 14; ++i)
                EXPECT_LT(kMpegBitrateKbps[v][l][i], kMpegBitrateKbps[v][l][i + 1]);
        }
    EXPECT_EQ(kMpegSampleRateHz[2][2], 8000);
    EXPECT_EQ(kMpegSampleRateHz[0][3], 0);
    // 144 × 128000 / 44100 = 417.96 truncates to 417, and padding adds one byte, giving 418.
    EXPECT_EQ(mpeg_frame_bytes(0, 2, 128, 44100, 0), 417);
    EXPECT_EQ(mpeg_frame_bytes(0, 2, 128, 44100, 1), 418);
    // Lower sampling frequencies halve the factor: 72 × 64000 / 22050 = 208.98 gives 208, and 72 ×
    // 8000 / 8000 = 72 plus padding gives 73.
    EXPECT_EQ(mpeg_frame_bytes(1, 2, 64, 22050, 0), 208);
    EXPECT_EQ(mpeg_frame_bytes(2, 2, 8, 8000, 1), 73);
    // Layer index 0 counts in 4-byte slots: (12 × 32000 / 32000 + 1) × 4 = 52; layer 1 uses 144 ×
    // 384000 / 32000 = 1728.
    EXPECT_EQ(mpeg_frame_bytes(0, 0, 32, 32000, 1), 52);
    EXPECT_EQ(mpeg_frame_bytes(0, 1, 384, 32000, 0), 1728);
    // A zero sample rate gives 0 bytes instead of dividing by zero.
    EXPECT_EQ(mpeg_frame_bytes(0, 2, 128, 0, 0), 0);
}

TEST(Layer3Tables, SynthesisWindowSymmetry) {
    // Multiples of 2^-16, odd-symmetric about the centre except at every 64th value,
    // where the window is even-symmetric.
    for (int i = 1; i < 512; ++i) {
        const double units = kSynthesisWindow[i] * 65536.0;
        // Scaling by 65536 must give a whole number, so every value is an exact multiple of 2^-16.
        EXPECT_DOUBLE_EQ(units, static_cast<double>(static_cast<long>(units))) << i;
        // Index 256 is the centre and mirrors onto itself, so it has no symmetry to check.
        if (i == 256) continue;
        const float mirrored = kSynthesisWindow[512 - i];
        if (i % 64 == 0)
            EXPECT_EQ(kSynthesisWindow[i], mirrored) << i;
        else
            EXPECT_EQ(kSynthesisWindow[i], -mirrored) << i;
    }
    EXPECT_EQ(kSynthesisWindow[0], 0.0f);
    EXPECT_FLOAT_EQ(kSynthesisWindow[256], 75038.0f / 65536.0f);
}

}  // namespace
}  // namespace karivo::mp3
