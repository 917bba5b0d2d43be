// CaptureRing: the 16 most recent captured blocks, passed from the capture
// handler (the one producer) to the display thread or the mix engine (the one
// consumer) without a lock.
//
// Each slot has a state word: 0 empty, > 0 the length of the block it holds (it
// counts as filled above kFilledAboveBytes), or a marker while the producer writes
// or the consumer copies it. A length is published with release order after the
// bytes and read with acquire order. The producer never waits: it overwrites the
// slot at write_index, so a slow consumer loses blocks; if the consumer is copying
// that very slot at that moment, the new block is dropped instead of tearing the
// one being copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace karivo {

class CaptureRing {
public:
    static constexpr int kSlotCount = 16;
    static constexpr int kSlotSpareBytes = 100;   // each slot holds block_bytes + 100
    static constexpr int kFilledAboveBytes = 10;  // a slot is filled when its length > 10

    CaptureRing() = default;
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // (Re)allocates every slot for blocks of block_bytes (+ kSlotSpareBytes), empties
    // them and sets both indices to 0. Returns false (ring left empty without
    // slots) when block_bytes < 1 or memory runs out. Call only while neither the
    // producer nor the consumer runs.
    bool allocate(int block_bytes);
    // Empties every slot and sets both indices to 0, keeping the buffers. Same
    // threading rule as allocate.
    void clear();
    // Frees the slots (the exit sequence). Same threading rule as allocate.
    void release();

    // Bytes one slot holds; 0 before allocate.
    int slot_capacity_bytes() const { return slot_bytes_; }

    // Producer (capture thread; never blocks, never allocates). Copies the block
    // (at most slot_capacity_bytes(), the rest is cut) into slot write_index and
    // advances write_index. Returns false when nothing was stored: n < 1, no slots,
    // or the consumer is copying that slot right now.
    bool push(const std::uint8_t* pcm, int n);

    // Consumer (one thread). When slot read_index is filled, copies its bytes (at
    // most out_capacity) to out, empties the slot, advances read_index and returns
    // the bytes copied; returns 0 when the slot is empty (wait and look again).
    int pop(std::uint8_t* out, int out_capacity);

    int write_index() const { return write_index_.load(std::memory_order_relaxed); }
    int read_index() const { return read_index_.load(std::memory_order_relaxed); }

private:
    static constexpr int kWriting = -1;
    static constexpr int kReading = -2;

    struct Slot {
        std::atomic<int> state{0};
    };

    std::unique_ptr<std::uint8_t[]> storage_;  // kSlotCount x slot_bytes_
    Slot slots_[kSlotCount];
    int slot_bytes_ = 0;
    std::atomic<int> write_index_{0};
    std::atomic<int> read_index_{0};
};

}  // namespace karivo
