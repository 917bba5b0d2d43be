// Scale-factor tables and the Huffman decoding lookups of Layer III.
#include "mp3/layer3_tables.h"

#include <mutex>

namespace karivo::mp3 {

// Extra bits per table_select; tables 0..15 use none.
const int kLayer3Linbits[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                                1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

const ScaleFactorBands kScaleFactorBands[9] = {
    // 44100 Hz
    {{0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
      74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    // 48000 Hz
    {{0,  4,  8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
      72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    // 32000 Hz
    {{0,  4,   8,   12,  16,  20,  24,  30,  36,  44,  54, 66,
      82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    // 22050 Hz
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    // 24000 Hz
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    // 16000 Hz
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    // 11025 Hz
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    // 12000 Hz
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    // 8000 Hz
    {{0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
      232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
     {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

const int kLayer3Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

const int kLayer3Slen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};

const int kLsfScaleFactorBandCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

namespace {

// Index into kLayer3HuffmanCodeTables of each big-value table number (-1: no codes).
constexpr int kBigValueCodeIndex[32] = {-1, 0,  1,  2,  -1, 3,  4,  5,  6,  7,  8,
                                        9,  10, 11, -1, 12, 13, 13, 13, 13, 13, 13,
                                        13, 13, 14, 14, 14, 14, 14, 14, 14, 14};

// Every lookup of all 17 tables shares this pool; a table that would overflow it gets a null
// lookup. At most 16384 entries also keeps every offset within the 16-bit value_or_offset.
constexpr int kPoolCapacity = 16384;
// Caps a level at 2^8 = 256 entries.
constexpr int kMaxLevelBits = 8;

// Single static instance filled once by build_all; pool_used only grows.
struct LookupStore {
    HuffmanLookupEntry pool[kPoolCapacity];
    int pool_used = 0;
    HuffmanLookup lookups[kLayer3HuffmanCodeTableCount];
};

LookupStore& store() {
    static LookupStore s;
    return s;
}

// x goes into the high nibble and y into the low one: width 16 and index 35 give x = 2, y = 3,
// that is 0x23. The count1 tables, with width 0, keep the index itself.
std::uint16_t packed_value(const HuffmanCodeTable& table, int index) {
    if (table.width == 0) return static_cast<std::uint16_t>(index);  // vwxy nibble
    const int x = index / table.width;
    const int y = index % table.width;
    return static_cast<std::uint16_t>((x << 4) | y);
}

// Builds one level for the codes listed in `members` that share their first
// `prefix_len` bits; returns the level's offset in the pool.
int build_level(LookupStore& s, const HuffmanCodeTable& table, const int* members, int count,
                int prefix_len, int bits) {
    // The level's entries are reserved before any recursion, so its sub-levels are placed after it
    // in the pool.
    const int offset = s.pool_used;
    s.pool_used += 1 << bits;
    if (s.pool_used > kPoolCapacity) return -1;
    for (int i = 0; i < (1 << bits); ++i) s.pool[offset + i] = {0, 0, 0};

    int long_members[256];
    int long_count = 0;
    for (int m = 0; m < count; ++m) {
        const int index = members[m];
        const int len = table.lengths[index];
        const int rest = len - prefix_len;
        const unsigned code = table.codes[index];
        if (rest <= bits) {
            // The mask drops the prefix bits already used by outer levels. A code shorter than the
            // level is left-aligned and copied over every trailing pattern: bits 8, rest 3, tail
            // 101 fills entries 160..191.
            const unsigned tail = code & ((1u << rest) - 1u);
            const unsigned first = tail << (bits - rest);
            for (unsigned k = 0; k < (1u << (bits - rest)); ++k)
                s.pool[offset + static_cast<int>(first + k)] = {packed_value(table, index),
                                                                static_cast<std::uint8_t>(rest), 0};
        } else {
            // Codes longer than this level are deferred to sub-levels.
            long_members[long_count++] = index;
        }
    }
    // Codes longer than this level: group them by their next `bits` bits.
    bool done[256] = {};
    for (int a = 0; a < long_count; ++a) {
        if (done[a]) continue;
        const int ia = long_members[a];
        const int la = table.lengths[ia];
        // The key is the `bits` bits after the prefix; with length 11, prefix 0 and bits 8 it is
        // code >> 3.
        const unsigned key = (table.codes[ia] >> (la - prefix_len - bits)) & ((1u << bits) - 1u);
        int group[256];
        int group_count = 0;
        int max_len = 0;
        // Collects every deferred code with the same key. done stops later members from being
        // grouped twice, and earlier members with this key were already marked.
        for (int b = a; b < long_count; ++b) {
            const int ib = long_members[b];
            const int lb = table.lengths[ib];
            const unsigned kb = (table.codes[ib] >> (lb - prefix_len - bits)) & ((1u << bits) - 1u);
            if (kb != key) continue;
            done[b] = true;
            group[group_count++] = ib;
            if (lb > max_len) max_len = lb;
        }
        // The sub-level covers the longest member, capped at 8 bits; e.g. 19 - 0 - 8 = 11 becomes
        // 8, and the rest recurses further.
        int sub_bits = max_len - prefix_len - bits;
        if (sub_bits > kMaxLevelBits) sub_bits = kMaxLevelBits;
        const int sub = build_level(s, table, group, group_count, prefix_len + bits, sub_bits);
        // An overflow at any depth fails the whole table.
        if (sub < 0) return -1;
        s.pool[offset + static_cast<int>(key)] = {static_cast<std::uint16_t>(sub),
                                                  static_cast<std::uint8_t>(bits),
                                                  static_cast<std::uint8_t>(sub_bits)};
    }
    return offset;
}

void build_all() {
    LookupStore& s = store();
    for (int t = 0; t < kLayer3HuffmanCodeTableCount; ++t) {
        const HuffmanCodeTable& table = kLayer3HuffmanCodeTables[t];
        int members[256];
        int max_len = 0;
        for (int i = 0; i < table.entry_count; ++i) {
            members[i] = i;
            if (table.lengths[i] > max_len) max_len = table.lengths[i];
        }
        // A table whose longest code is 3 bits gets an 8-entry root and no sub-levels.
        const int root_bits = max_len < kMaxLevelBits ? max_len : kMaxLevelBits;
        const int offset = build_level(s, table, members, table.entry_count, 0, root_bits);
        // entries stays null when the pool overflowed during this table's build.
        s.lookups[t] = {offset < 0 ? nullptr : s.pool + offset, root_bits};
    }
}

}  // namespace

void layer3_tables_init() {
    static std::once_flag once;
    std::call_once(once, build_all);
}

const HuffmanCodeTable* layer3_big_value_code_table(int table_select) {
    if (table_select < 0 || table_select > 31) return nullptr;
    const int index = kBigValueCodeIndex[table_select];
    return index < 0 ? nullptr : &kLayer3HuffmanCodeTables[index];
}

const HuffmanCodeTable* layer3_count1_code_table(int count1table_select) {
    // Code tables 15 and 16 are the count1 tables 32 and 33.
    return &kLayer3HuffmanCodeTables[count1table_select ? 16 : 15];
}

const HuffmanLookup* layer3_big_value_lookup(int table_select) {
    if (table_select < 0 || table_select > 31) return nullptr;
    const int index = kBigValueCodeIndex[table_select];
    // The lookup shares its index with the code table, so lookups[i] is built from
    // kLayer3HuffmanCodeTables[i].
    return index < 0 ? nullptr : &store().lookups[index];
}

const HuffmanLookup* layer3_count1_lookup(int count1table_select) {
    return &store().lookups[count1table_select ? 16 : 15];
}

// Link offsets are relative to this base, not to the lookup's root.
const HuffmanLookupEntry* layer3_huffman_pool() { return store().pool; }

}  // namespace karivo::mp3
