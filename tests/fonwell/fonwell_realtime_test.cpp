// zorvmix_change runs on the capture and engine threads: with every effect on,
// and while the settings move, it never allocates.
#include <gtest/gtest.h>

#include <vector>

#include "libs/fonwell/fonwell.h"
#include "tests/support/test_env.h"
#include "tests/tessup/count_allocations.h"

namespace {

TEST(FonwellRealtime, ChangeDoesNotAllocate) {
    if (!karivo::test::counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    ASSERT_EQ(zorvmix_init(44100, 2, 0), 0);
    auto block = karivo::test::make_tone(440, 1024.0 / 44100, 44100, 2);
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    {
        karivo::test::CountAllocations counter;
        for (int i = 0; i < 200; ++i) {
            // Settings move as a slider would move them, between blocks.
            zorvmix_setecho(100 + i, 40, 50);
            zorvmix_setiir(i % 13 - 6, 3, -3);
            zorvmix_setreverb(i % 2 ? 40 : 0);
            zorvmix_setlevel(80 + i % 40);
            zorvmix_change(bytes, 4096);
        }
        EXPECT_EQ(counter.count(), 0);
    }
    zorvmix_setecho(300, 40, 0);
    zorvmix_setiir(0, 0, 0);
    zorvmix_setreverb(0);
    zorvmix_setlevel(100);
}

}  // namespace
