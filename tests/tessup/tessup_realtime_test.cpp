// The data calls of Ctessup run on the capture and engine threads: once set up,
// filtering, conversion and channel extraction never allocate.
#include <gtest/gtest.h>

#include <vector>

#include "libs/tessup/tessup.h"
#include "tests/support/test_env.h"
#include "tests/tessup/count_allocations.h"

namespace {

using karivo::test::CountAllocations;

// Each case covers up-sampling, down-sampling or an equal rate, with or without a channel change.
// The data calls run 200 times per case, so any allocation that would only show up after the first
// few calls still gets counted.
TEST(TessupRealtime, DataCallsDoNotAllocate) {
    if (!karivo::test::counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    struct Case {
        double ratio;
        int src_channels, out_channels, block_frames;
    } cases[] = {{2.0, 1, 2, 576 * 2},
                 {8000.0 / 48000, 2, 1, 1152 * 3},
                 {48000.0 / 22050, 2, 2, 576 * 4},
                 {44100.0 / 48000, 2, 2, 1152 * 4},
                 {22050.0 / 32000, 1, 1, 1152 * 4},
                 {1.0, 1, 2, 1152}};
    for (const Case& c : cases) {
        Ctessup t;
        const int n = t.pcm_init(c.ratio, 0, c.src_channels, 16);
        ASSERT_GT(n, 0);
        t.pcm_setch(c.out_channels);
        t.pcm_setbit(16);
        // The filters are set for 2 channels so the stereo block is filtered; with a mismatched
        // channel count these calls are refused.
        t.set_low_filter(3000, 0.8f, 44100, 2);
        t.set_high_filter(200, 0.8f, 44100, 2);
        auto in =
            karivo::test::make_tone(440, double(c.block_frames) / 44100, 44100, c.src_channels);
        auto block = karivo::test::make_tone(440, 0.1, 44100, 2);
        std::vector<unsigned char> out(6 * std::size_t(n));
        // Everything that allocates during set-up (init, filter set-up, tones, the output buffer)
        // happens before this line, so only the data calls on this thread are counted.
        CountAllocations counter;
        for (int i = 0; i < 200; ++i) {
            t.pcm_change(reinterpret_cast<unsigned char*>(in.data()), int(in.size() * 2),
                         out.data(), int(out.size()), true);
            auto* b = reinterpret_cast<unsigned char*>(block.data());
            t.low_filter_data(b, int(block.size() * 2), 2, 16);
            t.high_filter_data(b, int(block.size() * 2), 2, 16);
            // Extraction overwrites the first half of the block in place. The changed contents do
            // not matter here, because only allocations are being counted.
            t.pcm_getch(b, b, int(block.size() * 2), 2, 1, 16);
        }
        EXPECT_EQ(counter.count(), 0) << "ratio " << c.ratio;
    }
}

}  // namespace
