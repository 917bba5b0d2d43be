// The slot decoder: decodes whole MPEG-1 Layer I, II and III frames (and the lower
// sampling frequencies of MPEG-2/2.5) for up to twelve streams at once, one per slot
// (the engine uses slot = track number, the output manager's player slot 11).
//
// All state lives in one MpaSlotDecoder object that its owner creates (the program
// keeps one per deliverable; tests make fresh ones). Every call locks the object's
// mutex, so two decodes never overlap, whichever slots and threads they come from.
// The decode path allocates nothing; only mpa_slot_open allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mp3/mpa_header.h"

namespace karivo {

constexpr int kMpaSlotCount = 12;
constexpr int kMpaFrameEntryBytes = 1600;

// One frame of a batch: up to 1600 bytes of frame data and how many are used
// (1604 bytes in all, the layout the stream splitter fills).
struct MpaFrameEntry {
    std::uint8_t data[kMpaFrameEntryBytes];
    std::int32_t length;
};
static_assert(sizeof(MpaFrameEntry) == 1604);

// Whether a batch checks every frame's header. The main program's decoder does;
// lyrano's copy does not, so there a bad header neither fails nor stops its batch.
enum class MpaHeaderCheck : int {
    kInvalid = 0,
    kEveryFrame = 1,
    kNone = 2,
};

struct MpaSlotState;  // one slot's record (mpa_slot.cpp)

class MpaSlotDecoder {
public:
    explicit MpaSlotDecoder(MpaHeaderCheck check = MpaHeaderCheck::kEveryFrame);
    ~MpaSlotDecoder();
    MpaSlotDecoder(const MpaSlotDecoder&) = delete;
    MpaSlotDecoder& operator=(const MpaSlotDecoder&) = delete;

    // Implementation access for the functions below; not for callers.
    std::mutex& mutex() { return mutex_; }
    MpaHeaderCheck check() const { return check_; }
    int last_error = MPA_ERROR_NONE;  // guarded by mutex()
    std::unique_ptr<MpaSlotState> slot[kMpaSlotCount];

private:
    std::mutex mutex_;
    MpaHeaderCheck check_;
};

// Clears slot `slot` entirely (header, geometry, decoding state) and frees its buffers.
// Slot numbers outside 0..11 are ignored. Any thread.
void mpa_slot_reset(MpaSlotDecoder& decoder, int slot);

// Frees the slot's output buffer and clears the slot. Same rules as mpa_slot_reset.
void mpa_slot_release(MpaSlotDecoder& decoder, int slot);

// Prepares `slot` for the stream whose first frame is first_frame[0..length): parses the
// header, sets the slot options (full rate, 16 bits, every channel), builds the tables,
// runs the frame setup, picks the decode routine for the layer and allocates a
// zero-filled output buffer of twice one frame's output.
// Returns 0; -1 for a slot outside 0..11 or an invalid first header (last error 3 or 4);
// -2 when the buffers cannot be allocated. A first frame with an unusable "Xing" header
// still opens (last error 4); batches then reject that frame.
int mpa_slot_open(MpaSlotDecoder& decoder, int slot, const std::uint8_t* first_frame,
                  std::size_t length);

// Decodes `count` consecutive entries on `slot` and appends each frame's PCM
// (interleaved 16-bit, machine order) to pcm. A frame is appended only while the
// running total plus the frame stays strictly below capacity_bytes and no earlier frame
// of the batch failed; after a failure later frames are still decoded (their state
// advances) but not appended.
// Returns the bytes written; 0 when count < 1; -1 when an append would not have fitted,
// when the slot is not open, or (with MpaHeaderCheck::kEveryFrame) when a frame's header
// was invalid or changes the stream's version, layer, sample rate or channel count. With
// MpaHeaderCheck::kNone such frames are skipped: nothing is appended for them and the
// batch goes on. An entry shorter than its frame produces nothing (last error 5).
int mpa_slot_decode_batch(MpaSlotDecoder& decoder, int slot, const MpaFrameEntry* entries,
                          int count, std::uint8_t* pcm, int capacity_bytes);

// Header parsing and frame geometry of the frame at bytes[0..length) into *out (see
// mpa_read_frame_geometry). When `remember` is set and the slot is valid, the sample rate
// and output bytes per frame are kept for the slot (what mpa_slot_stream_info reports).
// Returns 0, or -1 with the last error set (3 no sync, 4 invalid header or "Xing").
int mpa_frame_setup(MpaSlotDecoder& decoder, int slot, const std::uint8_t* bytes,
                    std::size_t length, MpaHeader* out, bool remember);

// The process-wide last-error value of this decoder (0, 3, 4 or 5).
int mpa_slot_last_error(MpaSlotDecoder& decoder);

// What an open slot yields: sample rate in Hz, channels, PCM bytes per frame.
// Returns false when the slot is not open.
struct MpaStreamInfo {
    int sample_rate_hz = 0;
    int channels = 0;
    int out_bytes = 0;
    int layer = 0;
};
bool mpa_slot_stream_info(MpaSlotDecoder& decoder, int slot, MpaStreamInfo* out);

}  // namespace karivo
