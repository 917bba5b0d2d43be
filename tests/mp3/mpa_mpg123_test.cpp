// Layer II streams made by twolame across every allocation table (including the
// lower sampling frequencies, which the conformance set lacks), decoded by the slot
// decoder and by mpg123: the two must agree to within rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mp3/layer2_tables.h"
#include "mp3/mpa_slot_file.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Records the stream format announced by begin and appends every written block to samples as
// native-order 16-bit values, so the whole decode can be compared with mpg123's raw output
// afterwards.
class CollectSink : public MpaPcmSink {
public:
    bool begin(int rate_hz, int ch) override {
        rate = rate_hz;
        channels = ch;
        return true;
    }
    bool write(const std::uint8_t* pcm, std::size_t bytes) override {
        const std::size_t at = samples.size();
        // Grows by bytes / 2 samples, then copies the block into that new tail.
        samples.resize(at + bytes / 2);
        std::memcpy(samples.data() + at, pcm, bytes);
        return true;
    }
    int rate = 0, channels = 0;
    std::vector<std::int16_t> samples;
};

// twolame_options go straight onto the encoder's command line; table is the allocation table the
// encoded stream's first header must select.
struct Mpg123Case {
    const char* label;
    const char* twolame_options;
    int rate_hz;
    int channels;
    Layer2TableId table;
};

class MpaLayer2AgainstMpg123 : public ::testing::TestWithParam<Mpg123Case> {};

TEST_P(MpaLayer2AgainstMpg123, AgreesWithinRounding) {
    if (!test::have_tool("twolame") || !test::have_tool("mpg123"))
        GTEST_SKIP() << "twolame and mpg123 are needed";
    const Mpg123Case& c = GetParam();
    const std::string dir = test::fresh_dir(c.label);
    // A chirp-like mix of three tones, different per channel, for 0.6 s.
    std::vector<std::int16_t> pcm = test::make_tone(523.0, 0.6, c.rate_hz, c.channels, 6000.0);
    // Mixes a 3100 Hz tone into the last channel of each interleaved frame at index i * channels +
    // channels - 1: every sample for mono, and for stereo only the right channel (i = 3 gives
    // index 7).
    const std::vector<std::int16_t> high = test::make_tone(3100.0, 0.6, c.rate_hz, 1, 3000.0);
    for (std::size_t i = 0; i < high.size(); ++i)
        pcm[i * std::size_t(c.channels) + std::size_t(c.channels - 1)] += high[i];
    test::write_wav(dir + "in.wav", pcm, c.rate_hz, c.channels);
    const std::string mp2 = dir + "in.mp2";
    ASSERT_EQ(test::run_command(std::string("twolame --quiet ") + c.twolame_options + " '" + dir +
                                "in.wav' '" + mp2 + "'"),
              0);
    // -s makes mpg123 write raw 16-bit PCM to stdout, which is redirected into ref.raw as the
    // reference.
    ASSERT_EQ(test::run_command("mpg123 -q -s '" + mp2 + "' > '" + dir + "ref.raw'"), 0);
    const std::vector<std::int16_t> reference = test::read_pcm16(dir + "ref.raw");

    const std::vector<std::uint8_t> bytes = test::read_file(mp2);
    ASSERT_GT(bytes.size(), 4u);
    MpaHeader h;
    ASSERT_EQ(mpa_parse_header(bytes.data(), &h), MPA_ERROR_NONE);
    // Confirms that the case really exercises its intended table, since the allocation table
    // follows from the header's rate, mode and bit rate.
    EXPECT_EQ(layer2_choose_table(h.version, h.samplerate_index, h.mode, h.bitrate_index), c.table);

    CollectSink sink;
    ASSERT_EQ(mpa_decode_file(mp2, sink), MpaFileResult::kOk);
    EXPECT_EQ(sink.rate, c.rate_hz);
    EXPECT_EQ(sink.channels, c.channels);
    // The two decoders may emit different sample counts, so only the shared prefix is compared.
    const std::size_t common = std::min(sink.samples.size(), reference.size());
    // Requires at least half a second of interleaved samples, e.g. 44100 * 2 / 2 = 44100 of the
    // 52920 that 0.6 s of 44.1 kHz stereo gives.
    ASSERT_GT(common, std::size_t(c.rate_hz * c.channels) / 2);
    int max_error = 0;
    double sum_sq = 0, signal_sq = 0;
    for (std::size_t i = 0; i < common; ++i) {
        const int e = std::abs(int(sink.samples[i]) - int(reference[i]));
        max_error = std::max(max_error, e);
        sum_sq += double(e) * e;
        signal_sq += double(reference[i]) * reference[i];
    }
    const double rms = std::sqrt(sum_sq / double(common));
    std::printf("[ figures  ] %-12s max error %d LSB, RMS %.4f LSB against mpg123\n", c.label,
                max_error, rms);
    // A mean square above 1e6 means an RMS above 1000 LSB, so a silent pair of outputs cannot pass
    // trivially.
    EXPECT_GT(signal_sq / double(common), 1e6) << "the reference should not be silent";
    // mpg123 rounds, the slot decoder truncates toward zero: one LSB apart at most.
    EXPECT_LE(max_error, 1);
    EXPECT_LT(rms, 0.75);
}

// Each case runs under its label as the test name, so a failure names the table and mode involved.
INSTANTIATE_TEST_SUITE_P(
    Tables, MpaLayer2AgainstMpg123,
    ::testing::Values(Mpg123Case{"b44_stereo", "-b 192 -m s", 44100, 2, LAYER2_TABLE_B},
                      Mpg123Case{"a48_joint", "-b 256 -m j", 48000, 2, LAYER2_TABLE_A},
                      Mpg123Case{"a32_dual", "-b 128 -m d", 32000, 2, LAYER2_TABLE_A},
                      Mpg123Case{"c48_mono", "-b 48 -m m", 48000, 1, LAYER2_TABLE_C},
                      Mpg123Case{"d32_mono", "-b 32 -m m", 32000, 1, LAYER2_TABLE_D},
                      Mpg123Case{"lsf24_joint", "-b 96 -m j", 24000, 2, LAYER2_TABLE_LSF},
                      Mpg123Case{"lsf16_mono", "-b 32 -m m", 16000, 1, LAYER2_TABLE_LSF}),
    [](const ::testing::TestParamInfo<Mpg123Case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace karivo
