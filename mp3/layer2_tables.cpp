/*
 * Holds the constant Layer II tables: 17 quantisation classes, and allocation tables that map each
 * subband's allocation value to a class. The allocation tables are built from shared rows on first
 * use, inside a function-local static. layer2_choose_table picks the table a frame needs, and
 * layer2_alloc_table returns it.
 */
#include "mp3/layer2_tables.h"

#include <initializer_list>

namespace karivo {

namespace {

constexpr Layer2QuantClass kClasses[17] = {
    {3, 5, true},       {5, 7, true},      {7, 3, false},      {9, 10, true},
    {15, 4, false},     {31, 5, false},    {63, 6, false},     {127, 7, false},
    {255, 8, false},    {511, 9, false},   {1023, 10, false},  {2047, 11, false},
    {4095, 12, false},  {8191, 13, false}, {16383, 14, false}, {32767, 15, false},
    {65535, 16, false},
};

// Rows of classes per allocation value 1..15 (indices into kClasses).
constexpr std::initializer_list<int> kRowHigh4a = {0,  2,  4,  5,  6,  7,  8, 9,
                                                   10, 11, 12, 13, 14, 15, 16};
constexpr std::initializer_list<int> kRowHigh4b = {0, 1, 2,  3,  4,  5,  6, 7,
                                                   8, 9, 10, 11, 12, 13, 16};
constexpr std::initializer_list<int> kRowMid3 = {0, 1, 2, 3, 4, 5, 16};
constexpr std::initializer_list<int> kRowLow2 = {0, 1, 16};
constexpr std::initializer_list<int> kRowLowRate4 = {0, 1,  3,  4,  5,  6,  7, 8,
                                                     9, 10, 11, 12, 13, 14, 15};
constexpr std::initializer_list<int> kRowLowRate3 = {0, 1, 3, 4, 5, 6, 7};
constexpr std::initializer_list<int> kRowLsf4 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr std::initializer_list<int> kRowLsf3 = {0, 1, 3, 4, 5, 6, 7};
constexpr std::initializer_list<int> kRowLsf2 = {0, 1, 3};

// Allocation value a of each subband from first_sb to last_sb maps to row[a - 1]; value 0 and
// values past the row's end map to -1. Example with kRowLow2: values 1, 2 and 3 give classes 0, 1
// and 16.
void set_rows(Layer2AllocTable* t, int first_sb, int last_sb, int nbal,
              std::initializer_list<int> row) {
    for (int sb = first_sb; sb <= last_sb; ++sb) {
        t->nbal[sb] = std::uint8_t(nbal);
        t->class_index[sb][0] = -1;
        int a = 1;
        for (int c : row) t->class_index[sb][a++] = std::int8_t(c);
        for (; a < 16; ++a) t->class_index[sb][a] = -1;
    }
}

struct AllTables {
    Layer2AllocTable table[6] = {};
    AllTables() {
        // Entries start at -1 because the zero from = {} would read as class 0. Subbands past a
        // table's sblimit keep -1 and nbal 0.
        for (auto& t : table)
            for (auto& row : t.class_index)
                for (auto& c : row) c = -1;
        Layer2AllocTable* a = &table[LAYER2_TABLE_A];
        a->sblimit = 27;
        set_rows(a, 0, 2, 4, kRowHigh4a);
        set_rows(a, 3, 10, 4, kRowHigh4b);
        set_rows(a, 11, 22, 3, kRowMid3);
        set_rows(a, 23, 26, 2, kRowLow2);

        Layer2AllocTable* b = &table[LAYER2_TABLE_B];
        *b = *a;
        b->sblimit = 30;
        set_rows(b, 27, 29, 2, kRowLow2);

        Layer2AllocTable* c = &table[LAYER2_TABLE_C];
        c->sblimit = 8;
        set_rows(c, 0, 1, 4, kRowLowRate4);
        set_rows(c, 2, 7, 3, kRowLowRate3);

        Layer2AllocTable* d = &table[LAYER2_TABLE_D];
        d->sblimit = 12;
        set_rows(d, 0, 1, 4, kRowLowRate4);
        set_rows(d, 2, 11, 3, kRowLowRate3);

        Layer2AllocTable* lsf = &table[LAYER2_TABLE_LSF];
        lsf->sblimit = 30;
        set_rows(lsf, 0, 3, 4, kRowLsf4);
        set_rows(lsf, 4, 10, 3, kRowLsf3);
        set_rows(lsf, 11, 29, 2, kRowLsf2);
    }
};

const AllTables& all_tables() {
    static const AllTables tables;
    return tables;
}

}  // namespace

const Layer2QuantClass* layer2_quant_classes() { return kClasses; }

Layer2TableId layer2_choose_table(int version, int samplerate_index, int mode, int bitrate_index) {
    if (samplerate_index < 0 || samplerate_index > 2 || bitrate_index < 1 || bitrate_index > 14)
        return LAYER2_TABLE_NONE;
    // Any version other than 1 gets the LSF table, whatever the bitrate.
    if (version != 1) return LAYER2_TABLE_LSF;
    static constexpr int kKbps[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                      128, 160, 192, 224, 256, 320, 384};
    // Mode 3 carries one channel, so the whole bitrate counts; other modes halve it. Example:
    // index 8 (128 kbps) in stereo gives 64 per channel, so table A. Index 12 (256) gives 128:
    // table B, or A at samplerate_index 1. Index 4 (64) gives 32: table C, or D at
    // samplerate_index 2.
    const int per_channel_kbps = mode == 3 ? kKbps[bitrate_index] : kKbps[bitrate_index] / 2;
    if (per_channel_kbps < 56) return samplerate_index == 2 ? LAYER2_TABLE_D : LAYER2_TABLE_C;
    if (per_channel_kbps < 96 || samplerate_index == 1) return LAYER2_TABLE_A;
    return LAYER2_TABLE_B;
}

const Layer2AllocTable* layer2_alloc_table(Layer2TableId id) {
    // Any id from LAYER2_TABLE_NONE down, or above LAYER2_TABLE_LSF, gives nullptr. The first
    // valid call builds all tables at once.
    if (id <= LAYER2_TABLE_NONE || id > LAYER2_TABLE_LSF) return nullptr;
    return &all_tables().table[id];
}

}  // namespace karivo
