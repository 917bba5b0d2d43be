// Effects processing of libfonwell.so through its exports: neutral settings leave
// a block unchanged, level 0 silences, echo adds a delayed copy, the equaliser and
// reverb act, format changes clear the history; the display state without a
// QApplication.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "libs/fonwell/fonwell.h"
#include "tests/support/test_env.h"

namespace {

using karivo::test::make_tone;

unsigned char* bytes_of(std::vector<std::int16_t>& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

void neutral() {
    zorvmix_setecho(300, 40, 0);
    zorvmix_setreverb(0);
    zorvmix_setiir(0, 0, 0);
    zorvmix_setlevel(100);
}

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Runs in blocks of `block_values` through zorvmix_change.
void process_blocks(std::vector<std::int16_t>& s, std::size_t block_values) {
    for (std::size_t pos = 0; pos < s.size(); pos += block_values) {
        const std::size_t n = std::min(block_values, s.size() - pos);
        ASSERT_EQ(zorvmix_change(bytes_of(s) + pos * 2, int(n * 2)), 0);
    }
}

TEST(FonwellEffects, NothingHappensBeforeAValidInit) {
    // The first test of the program: no init has been made in this process yet.
    std::vector<std::int16_t> block = {1000, -1000, 500, -500};
    const auto original = block;
    EXPECT_EQ(zorvmix_change(bytes_of(block), 8), -1);
    EXPECT_EQ(block, original);
    EXPECT_EQ(zorvmix_init(4000, 2, 0), -1);  // rate below the supported range
    EXPECT_EQ(zorvmix_init(44100, 3, 0), -1);
    zorvmix_setlevel(0);
    EXPECT_EQ(zorvmix_change(bytes_of(block), 8), -1);
    EXPECT_EQ(block, original);
    neutral();
}

TEST(FonwellEffects, NeutralSettingsLeaveTheBlockUnchanged) {
    neutral();
    for (int channels : {1, 2}) {
        ASSERT_EQ(zorvmix_init(44100, channels, 0), 0);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> dist(-32768, 32767);
        std::vector<std::int16_t> block(4096 / 2);
        for (auto& v : block) v = std::int16_t(dist(rng));
        const auto original = block;
        ASSERT_EQ(zorvmix_change(bytes_of(block), 4096), 0);
        EXPECT_EQ(block, original) << channels << " channels";
    }
}

TEST(FonwellEffects, LevelScalesAndZeroSilences) {
    neutral();
    ASSERT_EQ(zorvmix_init(48000, 2, 0), 0);
    auto tone = make_tone(1000, 0.1, 48000, 2, 20000);
    zorvmix_setlevel(0);
    auto silent = tone;
    process_blocks(silent, 2048);
    for (auto v : silent) ASSERT_EQ(v, 0);

    zorvmix_setlevel(50);
    auto half = tone;
    process_blocks(half, 2048);
    for (std::size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(half[i], tone[i] / 2);

    zorvmix_setlevel(200);  // loud input clamps at the rails instead of wrapping
    auto loud = tone;
    process_blocks(loud, 2048);
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(loud[i], std::clamp(tone[i] * 2, -32768, 32767));
    neutral();
}

TEST(FonwellEffects, EchoAddsADelayedCopyAcrossBlocks) {
    neutral();
    ASSERT_EQ(zorvmix_init(8000, 1, 0), 0);
    zorvmix_setecho(100, 50, 50);  // 800 samples, half feedback, half wet
    std::vector<std::int16_t> s(4000, 0);
    s[10] = 20000;
    process_blocks(s, 300);  // the delay spans several blocks
    EXPECT_EQ(s[10], 20000);
    EXPECT_EQ(s[810], 10000);  // wet x impulse
    EXPECT_EQ(s[1610], 5000);  // wet x feedback x impulse
    EXPECT_EQ(s[2410], 2500);
    int others = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i % 800 != 10 && s[i] != 0) ++others;
    EXPECT_EQ(others, 0);

    // A new init starts from silence: nothing of the old echo comes back.
    ASSERT_EQ(zorvmix_init(8000, 1, 0), 0);
    std::vector<std::int16_t> quiet(4000, 0);
    process_blocks(quiet, 4000);
    for (auto v : quiet) ASSERT_EQ(v, 0);
    neutral();
}

TEST(FonwellEffects, EqualiserBoostsAndCutsItsBands) {
    struct Case {
        int low_db, mid_db, high_db;
        double tone_hz;
        double min_db, max_db;
    } cases[] = {
        {12, 0, 0, 60, 10.0, 12.5},  {12, 0, 0, 8000, -1.0, 1.0}, {0, 0, -12, 10000, -12.5, -9.0},
        {0, 0, -12, 100, -1.0, 1.0}, {0, 6, 0, 1000, 5.0, 6.5},   {0, -12, 0, 1000, -12.5, -10.0},
    };
    for (const Case& c : cases) {
        neutral();
        zorvmix_setiir(c.low_db, c.mid_db, c.high_db);
        ASSERT_EQ(zorvmix_init(44100, 1, 0), 0);
        auto in = make_tone(c.tone_hz, 0.5, 44100, 1, 4000);
        auto out = in;
        process_blocks(out, 2048);
        const double db = 20 * std::log10(rms(out, 4410, out.size()) / rms(in, 4410, in.size()));
        EXPECT_GE(db, c.min_db) << c.tone_hz << " Hz " << c.low_db << "/" << c.mid_db << "/"
                                << c.high_db;
        EXPECT_LE(db, c.max_db) << c.tone_hz << " Hz";
    }
    neutral();
}

TEST(FonwellEffects, ReverbLeavesATail) {
    neutral();
    ASSERT_EQ(zorvmix_init(44100, 2, 0), 0);
    zorvmix_setreverb(80);
    auto s = make_tone(500, 0.2, 44100, 2, 15000);
    s.resize(s.size() + 2 * 44100 / 2, 0);  // then half a second of silence
    process_blocks(s, 2048);
    const std::size_t end_of_burst = 2 * std::size_t(0.2 * 44100);
    EXPECT_GT(rms(s, end_of_burst + 2000, end_of_burst + 12000), 50.0);
    neutral();
}

TEST(FonwellEffects, InitWhileProcessingOnAnotherThreadIsSafe) {
    // The recording page initialises on the UI thread while the capture thread may
    // already process blocks.
    neutral();
    zorvmix_setecho(50, 60, 40);
    zorvmix_setreverb(30);
    ASSERT_EQ(zorvmix_init(44100, 2, 0), 0);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        auto block = make_tone(440, 2048.0 / 2 / 44100, 44100, 2);
        while (!stop) zorvmix_change(bytes_of(block), 4096);
    });
    const int rates[] = {8000, 22050, 44100, 48000, 96000};
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(zorvmix_init(rates[i % 5], 1 + i % 2, 0), 0);
        zorvmix_setiir(i % 7 - 3, 0, 3 - i % 7);
    }
    stop = true;
    worker.join();
    neutral();
}

TEST(FonwellEffects, DisplayStateIsRecordedWithoutAnApplication) {
    if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists already";
    zorvmix_begin();
    EXPECT_EQ(zorvmix_get_dispstatus(), 0);
    zorvmix_setdisp(1);
    EXPECT_EQ(zorvmix_get_dispstatus(), 1);
    zorvmix_datarefresh();
    zorvmix_setdisp(0);
    EXPECT_EQ(zorvmix_get_dispstatus(), 0);
}

}  // namespace
