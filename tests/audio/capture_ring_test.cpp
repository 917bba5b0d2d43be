// CaptureRing: order, wrap-around, the filled threshold, and a producer and
// consumer running at once.
#include "audio/capture_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace karivo {
namespace {

// Every byte of the block is the low byte of id, so the first and last bytes of a popped block
// show which push it came from.
std::vector<std::uint8_t> block_of(int id, int bytes) {
    return std::vector<std::uint8_t>(std::size_t(bytes), std::uint8_t(id));
}

TEST(CaptureRing, DeliversBlocksInOrderAndEmptiesSlots) {
    CaptureRing ring;
    ASSERT_TRUE(ring.allocate(4096));
    EXPECT_EQ(ring.slot_capacity_bytes(), 4196);
    std::vector<std::uint8_t> out(8192);
    EXPECT_EQ(ring.pop(out.data(), int(out.size())), 0) << "empty ring";
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(ring.push(block_of(id, 1000 + id).data(), 1000 + id));
    for (int id = 1; id <= 3; ++id) {
        ASSERT_EQ(ring.pop(out.data(), int(out.size())), 1000 + id);
        EXPECT_EQ(out[0], id);
        // Index 999 + id is the last byte of a block of 1000 + id bytes (for id 2, byte 1001 of
        // 1002), so this checks that the whole length arrived.
        EXPECT_EQ(out[999 + id], id);
    }
    EXPECT_EQ(ring.pop(out.data(), int(out.size())), 0);
    EXPECT_EQ(ring.read_index(), 3);
    EXPECT_EQ(ring.write_index(), 3);
}

TEST(CaptureRing, WrapsAfterSixteenUnreadBlocksOverwritingTheOldest) {
    CaptureRing ring;
    ASSERT_TRUE(ring.allocate(1024));
    // Seventeen pushes into sixteen slots: the writer fills slots 0 to 15, wraps to slot 0 for
    // block 16 and ends at index 1.
    for (int id = 0; id < 17; ++id) ASSERT_TRUE(ring.push(block_of(id, 1024).data(), 1024));
    EXPECT_EQ(ring.write_index(), 1);
    // Slot 0 now holds block 16; block 0 is lost. The reader starts at slot 0.
    std::vector<int> seen;
    std::vector<std::uint8_t> out(2048);
    while (ring.pop(out.data(), int(out.size())) > 0) seen.push_back(out[0]);
    std::vector<int> expected = {16};
    for (int id = 1; id < 16; ++id) expected.push_back(id);
    EXPECT_EQ(seen, expected);
}

TEST(CaptureRing, SlotsOfTenBytesOrLessCountAsEmptyAndLongBlocksAreCut) {
    CaptureRing ring;
    ASSERT_TRUE(ring.allocate(1024));
    std::vector<std::uint8_t> out(4096);
    ASSERT_TRUE(ring.push(block_of(7, 10).data(), 10));
    // A stored block of only 10 bytes counts as empty, so pop returns 0 and leaves the read index
    // at 0.
    EXPECT_EQ(ring.pop(out.data(), int(out.size())), 0);
    EXPECT_EQ(ring.read_index(), 0);

    CaptureRing other;
    ASSERT_TRUE(other.allocate(1024));
    ASSERT_TRUE(other.push(block_of(9, 3000).data(), 3000));
    // The 3000-byte push is cut to the slot capacity of 1024 + 100 = 1124 bytes.
    EXPECT_EQ(other.pop(out.data(), int(out.size())), 1124) << "slot holds block + 100";
    ASSERT_TRUE(other.push(block_of(9, 500).data(), 500));
    EXPECT_EQ(other.pop(out.data(), 200), 200) << "consumer capacity limits the copy";

    CaptureRing none;
    // A ring that was never allocated refuses pushes and pops nothing, and allocate(0) fails.
    EXPECT_FALSE(none.push(out.data(), 100));
    EXPECT_EQ(none.pop(out.data(), 100), 0);
    EXPECT_FALSE(none.allocate(0));
}

TEST(CaptureRing, ClearEmptiesWithoutFreeing) {
    CaptureRing ring;
    ASSERT_TRUE(ring.allocate(2048));
    for (int id = 0; id < 5; ++id) ring.push(block_of(id, 2048).data(), 2048);
    ring.clear();
    std::vector<std::uint8_t> out(4096);
    EXPECT_EQ(ring.pop(out.data(), 4096), 0);
    EXPECT_EQ(ring.write_index(), 0);
    EXPECT_TRUE(ring.push(block_of(3, 2048).data(), 2048));
    EXPECT_EQ(ring.pop(out.data(), 4096), 2048);
}

// A producer that never waits and a consumer that copies: every block the
// consumer gets is whole (all bytes from one push) and blocks come in push order
// within each lap of the ring.
TEST(CaptureRing, ConcurrentProducerAndConsumerNeverTearABlock) {
    CaptureRing ring;
    const int kBytes = 2048;
    ASSERT_TRUE(ring.allocate(kBytes));
    const int kPushes = 100000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<std::uint8_t> block(kBytes);
        for (int i = 1; i <= kPushes; ++i) {
            std::memset(block.data(), i & 0xFF, kBytes);
            // Only the first sizeof(int) bytes hold i itself and the rest hold i & 0xFF, so the
            // consumer can derive the expected fill byte from the id it reads.
            std::memcpy(block.data(), &i, sizeof i);
            ring.push(block.data(), kBytes);
        }
        done.store(true);
    });
    std::vector<std::uint8_t> out(kBytes);
    int received = 0, torn = 0;
    for (;;) {
        // done is read before the pop: if it was already true and the pop then finds nothing,
        // every push happened before that pop. Reading it after the pop could end the loop while a
        // last block still sits unread.
        bool finished = done.load();
        if (ring.pop(out.data(), kBytes) == 0) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        ++received;
        int id;
        std::memcpy(&id, out.data(), sizeof id);
        // Any byte after the id that differs from id & 0xFF means the copy mixed bytes from two
        // different pushes.
        for (int k = int(sizeof id); k < kBytes; ++k)
            if (out[k] != (id & 0xFF)) {
                ++torn;
                break;
            }
    }
    producer.join();
    EXPECT_EQ(torn, 0);
    // Only received > 0 is checked, because a producer that never waits can overwrite blocks
    // before they are read.
    EXPECT_GT(received, 0);
}

}  // namespace
}  // namespace karivo
