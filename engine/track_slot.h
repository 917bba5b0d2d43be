// TrackSlot: one MP3 file of a running mix-engine operation. The engine owns a
// table of twelve (TrackSlotTable); single-file operations use slot 0, the
// multi-file mix up to five. Each slot keeps its own Ctessup converter for the
// whole run of the program.
//
// Threads: the page (UI thread) fills the file fields before the start and, while
// the operation runs, writes only the atomic controls (gains, channel switches,
// per-track pause, stop and restart requests). Everything else belongs to the
// engine thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/mix_block.h"
#include "libs/tessup/tessup.h"
#include "mp3/mp3_stream.h"

namespace karivo {

constexpr int kTrackSlotCount = 12;
constexpr int kChunkBytes = 4096;

struct TrackSlot {
    // Set by the page before the start.
    std::string file_name;
    int src_rate = 0;    // the file's sample rate, Hz
    int duration_s = 0;  // the file's length, seconds
    std::int64_t file_bytes = 0;
    int vbr = 0;           // 1 when the file has a VBR header
    int src_channels = 0;  // 1 or 2

    // Engine thread.
    double resample_ratio = 1.0;  // output rate / src_rate, or 1.0 when the formats match
    std::FILE* file = nullptr;
    std::int64_t data_offset = 0;
    int read_chunk = 0;    // 176, 384 or 768 bytes per file read by src_rate
    int mpeg_version = 0;  // 0 slot decoder, 1 and 2 Mp3Sd
    Mp3SdHandle* decoder = nullptr;
    std::unique_ptr<Mp3TrackStream> stream{new Mp3TrackStream};
    Ctessup converter;
    bool converter_open = false;
    int conv_units = 0;
    std::vector<std::uint8_t> conv_buffer;
    int extract_channel = -1;
    std::vector<std::uint8_t> ring;  // decoded PCM at the output format
    int ring_bytes = 0, ring_write = 0, ring_read = 0, ring_fill = 0;
    std::uint8_t chunk[kChunkBytes] = {};
    int chunk_len = kChunkBytes;
    std::int64_t bytes_read = 0;
    bool file_ended = false;

    // Written by the UI thread while the operation runs; read by the engine per block.
    std::atomic<std::uint8_t> active{0};  // written by the engine only
    std::atomic<double> gain_left{1.0};
    std::atomic<double> gain_right{1.0};
    std::atomic<std::uint8_t> left_on{1};
    std::atomic<std::uint8_t> right_on{1};
    std::atomic<std::uint8_t> track_paused{0};
    // The track bar's Stop and Restart: the engine carries them out before its next
    // block, so the slot's buffers are only ever touched by the engine thread.
    std::atomic<std::uint8_t> stop_request{0};
    std::atomic<std::uint8_t> restart_request{0};

    MixControls controls() const;
};

struct TrackSlotTable {
    TrackSlot slots[kTrackSlotCount];
    int track_count = 0;  // slots 0 .. track_count-1 take part
};

// The output format and decoders a slot is opened for.
struct TrackOutputFormat {
    int sample_rate = 44100;
    int channels = 2;
    int mono_source = 0;  // mono output: 0 the converter mixes, 1 left, 2 right
};

// File bytes per read by the track's sample rate: 176 below 16000 Hz, 384 below
// 32000 Hz, 768 from 32000 Hz.
int track_read_chunk_bytes(int src_rate_hz);

// Per-track set-up: checks the file (MP3 analysis), opens it at its first frame,
// prepares the decoder for its MPEG version (slot decoder slot = index), the
// converter when the formats differ, the ring (3 x sample_rate bytes), and resets
// the stream state, counters and controls (gains 1.0, both channels on, not
// paused). Returns true and makes the slot active; false leaves it inactive and
// released. Engine thread (or the UI thread before the engine starts).
bool track_open(TrackSlot* slot, int index, const TrackOutputFormat& format,
                MpaSlotDecoder* slot_decoder);

// Releases the file, ring, conversion buffer, converter and decoder, and marks the
// slot inactive. Safe on a slot that is not open.
void track_close(TrackSlot* slot, int index, MpaSlotDecoder* slot_decoder);

// Top-up: while the ring holds less than chunk_len bytes, reads read_chunk bytes and
// decodes them into the ring. A short read ends the file (file_ended = true; the
// caller closes the slot once the ring is used up). Engine thread; no allocation.
void track_top_up(TrackSlot* slot, int index, Mp3StreamDecoder* decoder,
                  const std::atomic<std::uint8_t>* running);

// Takes chunk_len bytes from the ring into chunk (a short ring at the file's end is
// padded with silence). Returns false when the ring is empty.
bool track_take_chunk(TrackSlot* slot);

}  // namespace karivo
