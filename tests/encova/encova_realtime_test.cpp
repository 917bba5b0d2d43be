// encovacode runs on the capture and engine threads: after the first call of a
// stream (where lame sizes its input buffer) it never allocates, whatever the
// call sizes.
#include <gtest/gtest.h>

#include <vector>

#include "libs/encova/encova.h"
#include "tests/support/test_env.h"
#include "tests/tessup/count_allocations.h"

namespace {

TEST(EncovaRealtime, EncodeCallsDoNotAllocate) {
    if (!karivo::test::counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    struct Case {
        int mode, rate_hz, channels;
    } cases[] = {{0, 44100, 2}, {1, 48000, 2}, {2, 22050, 1}, {0, 8000, 1}};
    for (const Case& c : cases) {
        int fs = 0, cap = 0;
        encova_set_tag(c.mode == 0 ? 0 : 1);
        const int init = c.mode == 0 ? encovainit_new(&fs, &cap, c.rate_hz, 128, c.channels, 0)
                         : c.mode == 1
                             ? encovainit_vbr(&fs, &cap, c.rate_hz, 128, c.channels, 0, 2, 32, 320)
                             : encovainit_abr(&fs, &cap, c.rate_hz, 64, c.channels, 1, 64);
        ASSERT_EQ(init, 0);
        auto pcm = karivo::test::make_tone(440, 2.0, c.rate_hz, c.channels);
        std::vector<unsigned char> out(cap);
        std::size_t pos = 0;
        encovacode(pcm.data(), fs, out.data());  // the first call may set up buffers
        pos += fs;
        const int sizes[] = {fs, fs, fs / 3 + 1, fs, 1, fs - 1};
        karivo::test::CountAllocations counter;
        for (int i = 0; pos + fs <= pcm.size(); ++i) {
            encovacode(pcm.data() + pos, sizes[i % 6], out.data());
            pos += sizes[i % 6];
        }
        EXPECT_EQ(counter.count(), 0) << "mode " << c.mode << " at " << c.rate_hz;
    }
    encova_set_tag(1);
}

}  // namespace
