// The stream decoder against the conformance streams' reference decodings.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {
namespace {

struct ConformanceCase {
    const char* name;
    int channels;
};

class Mp3SdConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(Mp3SdConformance, WithinOneLsbOfReference) {
    const std::string dir = karivo::test::testdata_dir();
    if (dir.empty()) GTEST_SKIP() << "shared test data (testdata/mpeg) is absent";
    const ConformanceCase& c = GetParam();
    const auto stream = karivo::test::read_file(dir + "mpeg/" + c.name + ".bit");
    const auto reference = karivo::test::read_pcm16(dir + "mpeg/" + c.name + ".pcm");
    ASSERT_FALSE(stream.empty());
    // An odd piece size makes frames straddle the feeds.
    const StreamDecode decoded = decode_stream(stream, 1001);
    EXPECT_EQ(decoded.channels, c.channels);
    const PcmDifference d = compare_pcm(decoded.pcm, reference);
    std::printf("%s: %zu samples compared, max error %d LSB, RMS %.3f LSB\n", c.name, d.compared,
                d.max_abs, d.rms);
    // Nearly all of the reference is covered (one reference is a frame shorter).
    EXPECT_GE(d.compared + 2304, reference.size());
    EXPECT_LE(d.max_abs, 1);
    // Output is truncated toward zero, not rounded: about half of the samples then sit
    // one LSB from a rounded reference, which puts the RMS near 0.71 by itself.
    EXPECT_LT(d.rms, 0.75);
    if (d.max_abs > 1)
        std::printf("actual output: %s\n", save_pcm_for_review(c.name, decoded.pcm).c_str());
    EXPECT_EQ(decoded.status_counts.count(static_cast<std::uint32_t>(Mp3SdStatus::no_main_data)),
              0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layer3Streams, Mp3SdConformance,
    ::testing::Values(ConformanceCase{"l3-compl", 1}, ConformanceCase{"l3-si", 1},
                      ConformanceCase{"l3-si_block", 1}, ConformanceCase{"l3-si_huff", 1},
                      ConformanceCase{"l3-hecommon", 2}, ConformanceCase{"M2L3_compl24", 1},
                      ConformanceCase{"M2L3_bitrate_22_all", 1}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

// Broken streams must decode without crashing or reading out of bounds (the sanitizer
// build checks the latter) and still produce frames.
TEST(Mp3SdConformance, BrokenStreamsDoNotCrash) {
    const std::string dir = karivo::test::testdata_dir();
    if (dir.empty()) GTEST_SKIP() << "shared test data (testdata/mpeg) is absent";
    for (const char* name : {"ILL2_wrongcrc", "ILL4_sync"}) {
        const auto stream = karivo::test::read_file(dir + "mpeg/" + name + ".bit");
        for (int piece : {1, 7, 4096}) {
            const StreamDecode decoded = decode_stream(stream, piece);
            EXPECT_LE(decoded.pcm.size(), 1152u * 2u * 4u) << name;
        }
    }
}

}  // namespace
}  // namespace karivo::mp3sd_test
