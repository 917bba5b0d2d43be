// The slot decoder against the MPEG audio conformance streams: every Layer I, Layer II
// and Layer III stream must stay within 1 LSB of its reference on the common prefix.
// The figures (max and RMS error per stream) are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mp3/mpa_slot_file.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

class CollectSink : public MpaPcmSink {
public:
    bool begin(int rate_hz, int channels) override {
        rate = rate_hz;
        this->channels = channels;
        return true;
    }
    bool write(const std::uint8_t* pcm, std::size_t bytes) override {
        const std::size_t at = samples.size();
        samples.resize(at + bytes / 2);
        std::memcpy(samples.data() + at, pcm, bytes);
        return true;
    }
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

struct ConformanceCase {
    const char* name;
    int layer;
    int channels;
};

class MpaConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(MpaConformance, WithinOneLsbOfReference) {
    const std::string dir = test::testdata_dir();
    if (dir.empty()) GTEST_SKIP() << "shared test data (testdata/mpeg) is not present";
    const ConformanceCase& c = GetParam();
    const std::string base = dir + "mpeg/" + c.name;

    CollectSink sink;
    MpaFileStats stats;
    ASSERT_EQ(mpa_decode_file(base + ".bit", sink, &stats), MpaFileResult::kOk);
    EXPECT_EQ(stats.layer, c.layer);
    EXPECT_EQ(sink.channels, c.channels);
    EXPECT_EQ(stats.frames_skipped, 0);
    const std::vector<std::int16_t> reference = test::read_pcm16(base + ".pcm");
    ASSERT_FALSE(reference.empty());

    // References may be zero-padded past the stream's end, run a little past the last
    // frame or stop a little short of it: both ends must agree to within 1152 samples per
    // channel (the Layer I references run about 450 past the last of their 384-sample
    // frames).
    const std::size_t common = std::min(reference.size(), sink.samples.size());
    std::size_t reference_end = reference.size();
    while (reference_end > 0 && reference[reference_end - 1] == 0) --reference_end;
    const std::size_t frame_samples = std::size_t(1152 * c.channels);
    EXPECT_LE(reference_end, sink.samples.size() + frame_samples);
    EXPECT_LE(sink.samples.size(), reference.size() + frame_samples);
    int max_error = 0;
    double sum_sq = 0.0;
    std::size_t first_bad = common;
    for (std::size_t i = 0; i < common; ++i) {
        const int e = std::abs(int(sink.samples[i]) - int(reference[i]));
        if (e > 1 && first_bad == common) first_bad = i;
        max_error = std::max(max_error, e);
        sum_sq += double(e) * e;
    }
    const double rms = std::sqrt(sum_sq / double(common));
    std::printf(
        "[ figures  ] %-14s layer %d: %zu samples compared, max error %d LSB, RMS %.4f LSB\n",
        c.name, c.layer, common, max_error, rms);
    if (max_error > 1) {
        const std::string actual = std::string("mpa_") + c.name + ".actual.pcm";
        std::vector<std::uint8_t> bytes(sink.samples.size() * 2);
        std::memcpy(bytes.data(), sink.samples.data(), bytes.size());
        test::write_file(actual, bytes);
        ADD_FAILURE() << c.name << ": max error " << max_error << " at sample " << first_bad
                      << " (got " << sink.samples[first_bad] << ", want " << reference[first_bad]
                      << "); output written to " << actual;
    }
    // Output is truncated toward zero, not rounded: against a rounded reference about half
    // of the samples differ by one, an RMS near 0.71 LSB.
    EXPECT_LT(rms, 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpaConformance,
    ::testing::Values(ConformanceCase{"l1-fl1", 1, 2}, ConformanceCase{"l1-fl2", 1, 2},
                      ConformanceCase{"l1-fl3", 1, 2}, ConformanceCase{"l1-fl4", 1, 1},
                      ConformanceCase{"l2-fl10", 2, 2}, ConformanceCase{"l2-fl11", 2, 2},
                      ConformanceCase{"l2-fl12", 2, 2}, ConformanceCase{"l2-fl13", 2, 1},
                      ConformanceCase{"l3-compl", 3, 1}, ConformanceCase{"l3-hecommon", 3, 2},
                      ConformanceCase{"l3-si", 3, 1}, ConformanceCase{"l3-si_block", 3, 1},
                      ConformanceCase{"l3-si_huff", 3, 1},
                      // Lower sampling frequencies, and two damaged streams (a wrong CRC
                      // word, which this decoder does not check, and broken sync).
                      ConformanceCase{"M2L3_compl24", 3, 1},
                      ConformanceCase{"M2L3_bitrate_22_all", 3, 1},
                      ConformanceCase{"ILL2_wrongcrc", 2, 2}, ConformanceCase{"ILL4_sync", 2, 2}),
    [](const ::testing::TestParamInfo<ConformanceCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

}  // namespace
}  // namespace karivo
