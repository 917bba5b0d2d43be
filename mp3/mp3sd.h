// Mp3Sd: the Layer III stream decoder for MPEG-1, MPEG-2 and MPEG 2.5. It takes a byte
// stream in pieces of any size (mp3sd_feed), finds and keeps frame sync itself, checks
// CRCs, keeps a 2048-byte bit reservoir, conceals frames whose main data is lost and
// reports every outcome as an Mp3SdStatus code.
//
// Typical use:
//   Mp3SdHandle* h = nullptr;
//   mp3sd_open(&h, 0, 0, 0, 1);
//   loop: mp3sd_feed(h, bytes, n, &accepted);  while mp3sd_decode(h, pcm, cap, &written)
//         gives a valid status (mp3sd_output_valid) use `written` bytes of pcm.
//   mp3sd_close(h);
// Threads: a handle is used by one thread at a time; different handles share nothing.
// Nothing is allocated after mp3sd_open.
#pragma once

#include <cstdint>

#include "mp3/mp3sd_status.h"

namespace karivo {

struct Mp3SdDecoder;  // opaque

// Auxiliary record of a handle, reserved for an input source that reads the stream by
// itself; `source_id` is -1 while none is attached (always, with mp3sd_feed).
struct Mp3SdAux {
    std::int32_t source_id;
};

// The handle: a tag ("sir" in the low three bytes, little-endian, fourth byte 0) and
// the two records. Every call checks all three before using the handle.
struct Mp3SdHandle {
    std::uint32_t tag;
    Mp3SdDecoder* decoder;
    Mp3SdAux* aux;
};
constexpr std::uint32_t kMp3SdHandleTag = 0x00726973u;  // 's' 'i' 'r' 0

// What the last decode found, refreshed after each frame.
struct Mp3SdInfo {
    int channels;        // output channels (1 with `mono`)
    int sample_rate_hz;  // output rate (divided by 2^downsample)
    int bitrate_kbps;
    int bits_per_sample;  // 16, or 8 with `eight_bit`
    int crc_error;        // 1 when the last frame failed its CRC
    int no_main_data;     // 1 when the last frame was concealed
};

// Creates a decoder. downsample 0, 1 or 2 divides the output rate by 1, 2 or 4;
// eight_bit non-zero gives unsigned 8-bit samples (half the bytes); mono non-zero gives
// one channel (a stereo stream is mixed); extra is stored only.
// Returns ok; bad_parameter for a null `handle` or downsample outside 0..2;
// out_of_memory when allocation fails (nothing is left allocated).
Mp3SdStatus mp3sd_open(Mp3SdHandle** handle, int downsample, int eight_bit, int mono, int extra);

// Frees the handle and everything it owns. invalid_handle for a bad handle.
Mp3SdStatus mp3sd_close(Mp3SdHandle* handle);

// Copies as many of `length` bytes as the 8192-byte input ring has room for and sets
// *accepted to that count. bad_parameter for a null `accepted` (or null bytes with a
// non-zero length or a negative length).
Mp3SdStatus mp3sd_feed(Mp3SdHandle* handle, const std::uint8_t* bytes, int length, int* accepted);

// Decodes at most one frame into `pcm` (capacity in bytes). *written is set to 0 first
// and, when the result is valid (success or info class), to the frame's output size.
// Statuses: ok, crc_error, no_main_data (output valid); sync_searched, need_data,
// sync_lost, buffer_too_small, wrong_layer (nothing consumed except by the sync search);
// bad_parameter for null pcm/written; invalid_handle.
Mp3SdStatus mp3sd_decode(Mp3SdHandle* handle, void* pcm, int capacity_bytes, int* written);

// Copies the information block of the last decoded frame.
Mp3SdStatus mp3sd_get_info(Mp3SdHandle* handle, Mp3SdInfo* info);

// Drops all buffered input and decoder state, as after opening (for a seek).
Mp3SdStatus mp3sd_reset(Mp3SdHandle* handle);

}  // namespace karivo
