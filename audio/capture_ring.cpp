/*
 * Implements the header's lock-free ring as one heap block of kSlotCount slots, each slot_bytes_
 * long, plus one atomic state word per slot. The producer and the consumer each own one index.
 * They meet only through that state word: each side swaps it to kWriting or kReading before
 * copying, then stores a length or 0 back with release order. allocate must run before push or pop
 * does anything.
 */
#include "audio/capture_ring.h"

#include <cstring>
#include <new>

namespace karivo {

bool CaptureRing::allocate(int block_bytes) {
    release();
    if (block_bytes < 1) return false;
    // With block_bytes 4096 a slot is 4196 bytes, so storage is 16 x 4196 = 67136 bytes.
    int slot_bytes = block_bytes + kSlotSpareBytes;
    storage_.reset(new (std::nothrow) std::uint8_t[std::size_t(slot_bytes) * kSlotCount]);
    if (!storage_) return false;
    slot_bytes_ = slot_bytes;
    clear();
    return true;
}

void CaptureRing::clear() {
    for (Slot& s : slots_) s.state.store(0, std::memory_order_relaxed);
    write_index_.store(0, std::memory_order_relaxed);
    read_index_.store(0, std::memory_order_release);
}

void CaptureRing::release() {
    clear();
    storage_.reset();
    slot_bytes_ = 0;
}

bool CaptureRing::push(const std::uint8_t* pcm, int n) {
    if (n < 1 || !storage_) return false;
    int index = write_index_.load(std::memory_order_relaxed);
    Slot& slot = slots_[index];
    int state = slot.state.load(std::memory_order_acquire);
    // Claim the slot unless the consumer holds it.
    if (state == kReading ||
        !slot.state.compare_exchange_strong(state, kWriting, std::memory_order_acquire))
        return false;
    // A longer block is cut, so a stored length, and what pop returns, never exceeds slot_bytes_.
    if (n > slot_bytes_) n = slot_bytes_;
    std::memcpy(storage_.get() + std::size_t(index) * slot_bytes_, pcm, std::size_t(n));
    // Storing the length both ends the claim and publishes the bytes copied above to a consumer
    // that acquires it.
    slot.state.store(n, std::memory_order_release);
    // The index moves only when a block is stored, so a refused push tries the same slot again
    // next time.
    write_index_.store((index + 1) % kSlotCount, std::memory_order_relaxed);
    return true;
}

int CaptureRing::pop(std::uint8_t* out, int out_capacity) {
    if (!storage_ || out_capacity < 1) return 0;
    int index = read_index_.load(std::memory_order_relaxed);
    Slot& slot = slots_[index];
    int length = slot.state.load(std::memory_order_acquire);
    // Zero, the negative markers and lengths 1 to 10 all count as not ready; read_index then stays
    // where it is.
    if (length <= kFilledAboveBytes) return 0;
    // Claim the slot; fails when the producer started overwriting it meanwhile.
    if (!slot.state.compare_exchange_strong(length, kReading, std::memory_order_acquire)) return 0;
    // With a 4196-byte block and out_capacity 4096, 4096 bytes are copied and the other 100 are
    // lost when the slot is emptied.
    int n = length < out_capacity ? length : out_capacity;
    std::memcpy(out, storage_.get() + std::size_t(index) * slot_bytes_, std::size_t(n));
    // Storing 0 hands the slot back; until then push refuses it.
    slot.state.store(0, std::memory_order_release);
    read_index_.store((index + 1) % kSlotCount, std::memory_order_relaxed);
    return n;
}

}  // namespace karivo
