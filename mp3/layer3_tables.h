// Constant tables of Layer III decoding: Huffman code words, scale-factor bands,
// scale-factor bit lengths and the helpers built from them on first use.
#pragma once

#include <cstdint>

namespace karivo::mp3 {

// One Huffman code table in the form it is published: a code word and its length per
// value. Big-value tables (id 1..24) index by x * width + y; the count1 tables (id 32,
// 33) index by v * 8 + w * 4 + x * 2 + y and have width 0.
struct HuffmanCodeTable {
    int id;
    int width;  // values per axis (x and y run 0..width-1)
    int entry_count;
    const std::uint16_t* codes;
    const std::uint8_t* lengths;
};

constexpr int kLayer3HuffmanCodeTableCount = 17;
extern const HuffmanCodeTable kLayer3HuffmanCodeTables[kLayer3HuffmanCodeTableCount];

// Big-value table number (0..31) -> the code table it uses (16..23 share 16, 24..31
// share 24); nullptr for 0, 4 and 14, which hold no codes (0 means "all zero").
const HuffmanCodeTable* layer3_big_value_code_table(int table_select);
// count1 table: 0 -> table 32 (variable length), 1 -> table 33 (four plain bits).
const HuffmanCodeTable* layer3_count1_code_table(int count1table_select);
// Extra bits (linbits) of big-value table 0..31.
extern const int kLayer3Linbits[32];

// Scale-factor band boundaries of one sample rate. long_bounds[i] is the first line of
// long band i (22 bands, long_bounds[22] = 576); short_bounds[i] is the first line of
// short band i within one window (13 bands, short_bounds[13] = 192).
struct ScaleFactorBands {
    int long_bounds[23];
    int short_bounds[14];
};
// Index 0..8: 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 Hz, that is
// version_code * 3 + samplerate_index.
extern const ScaleFactorBands kScaleFactorBands[9];

// Pre-emphasis added to long-band scale factors when preflag is set.
extern const int kLayer3Pretab[22];
// MPEG-1 scale-factor bit lengths by scalefac_compress (slen1, slen2).
extern const int kLayer3Slen[2][16];
// Lower-sampling-frequency scale factors: number of bands per slen group,
// [table 0..5][block kind: 0 long, 1 short, 2 mixed][group 0..3].
extern const int kLsfScaleFactorBandCounts[6][3][4];

// Decoding lookup for one Huffman table, built from the code words on first use.
// Entries are read with the next `root_bits` bits of the stream: a leaf gives the
// value and its code length; a link gives a sub-table and how many further bits index
// it.
struct HuffmanLookupEntry {
    std::uint16_t value_or_offset;  // leaf: packed value; link: index of the sub-table
    std::uint8_t length;            // leaf: bits used at this level; link: bits indexed here
    std::uint8_t sub_bits;          // 0 for a leaf, else the sub-table's index bits
};
struct HuffmanLookup {
    const HuffmanLookupEntry* entries;  // the root table
    int root_bits;
};
// Lookup of big-value table 0..31 (table_select), or nullptr for 0, 4 and 14.
const HuffmanLookup* layer3_big_value_lookup(int table_select);
// Lookup of count1 table 0 (table 32) or 1 (table 33).
const HuffmanLookup* layer3_count1_lookup(int count1table_select);
// Entries of the shared pool that every lookup lives in (sub-tables follow links).
const HuffmanLookupEntry* layer3_huffman_pool();
// Builds every lookup (idempotent, thread-safe); called by layer3_core_reset.
void layer3_tables_init();

}  // namespace karivo::mp3
