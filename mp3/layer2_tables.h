// Layer II bit-allocation and quantisation tables and the choice of allocation table
// for a stream. Read-only data; any thread.
#pragma once

#include <cstdint>

namespace karivo {

// One quantisation class: `steps` levels, coded either as three samples grouped into one
// codeword of `bits` bits (3, 5 and 9 levels) or one sample per `bits`-bit code.
struct Layer2QuantClass {
    int steps;
    int bits;
    bool grouped;
};

// The allocation table of a stream: for each subband below `sblimit`, how many bits
// carry the allocation (`nbal`) and, for each allocation value 1..2^nbal-1, the class.
struct Layer2AllocTable {
    int sblimit;
    std::uint8_t nbal[32];
    // class_index[sb][allocation]: index into layer2_quant_classes(); entry 0 unused.
    std::int8_t class_index[32][16];
};

// The 17 quantisation classes (3, 5, 7, 9, 15, 31, ... 65535 levels).
const Layer2QuantClass* layer2_quant_classes();

// Which allocation table a frame uses.
enum Layer2TableId : int {
    LAYER2_TABLE_NONE = 0,
    LAYER2_TABLE_A = 1,    // 27 subbands: higher bit rates at 48 kHz, middle at 44.1/32 kHz
    LAYER2_TABLE_B = 2,    // 30 subbands: highest bit rates at 44.1 and 32 kHz
    LAYER2_TABLE_C = 3,    // 8 subbands: lowest bit rates at 44.1 and 48 kHz
    LAYER2_TABLE_D = 4,    // 12 subbands: lowest bit rates at 32 kHz
    LAYER2_TABLE_LSF = 5,  // 30 subbands: MPEG-2 lower sampling frequencies
};

// Chooses the table from the version (1 MPEG-1, else lower sampling frequencies), the
// sample-rate index, the channel mode and the bit-rate index, by the bit rate per
// channel. Combinations that encoders must not produce (stereo below 64 kbit/s except
// 48, single channel above 192 kbit/s) take the table of the nearest allowed rate.
Layer2TableId layer2_choose_table(int version, int samplerate_index, int mode, int bitrate_index);

// The table of an id; nullptr for LAYER2_TABLE_NONE.
const Layer2AllocTable* layer2_alloc_table(Layer2TableId id);

}  // namespace karivo
