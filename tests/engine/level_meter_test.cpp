// The recording level meter: window size per format, message spacing and the
// mean absolute levels it reports.
#include "engine/level_meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/msg.h"

namespace karivo {
namespace {

struct Received {
    unsigned msg;
    WParam wparam;
    LParam lparam;
    int after_bytes;  // bytes fed when the message arrived
};

class LevelSink : public MsgTarget {
public:
    std::vector<Received> got;
    int fed = 0;
    LParam on_message(unsigned msg, WParam wparam, LParam lparam) override {
        got.push_back({msg, wparam, lparam, fed});
        return 0;
    }
};

std::vector<std::uint8_t> constant_pcm(std::size_t frames, int channels, std::int16_t left,
                                       std::int16_t right) {
    std::vector<std::uint8_t> out;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            std::int16_t s = c == 0 ? left : right;
            out.push_back(static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
    return out;
}

// Feeds `total` bytes in pieces of `piece` and records where each message came.
LevelSink feed_in_pieces(LevelMeter& meter, const std::vector<std::uint8_t>& pcm,
                         std::size_t piece) {
    LevelSink sink;
    for (std::size_t at = 0; at < pcm.size(); at += piece) {
        std::size_t n = std::min(piece, pcm.size() - at);
        sink.fed = static_cast<int>(at + n);
        meter.level_meter_feed(pcm.data() + at, n, &sink);
    }
    return sink;
}

TEST(LevelMeter, MessagesComeOncePerWindowOfInput) {
    struct Case {
        int rate, channels, window_bytes;
        std::size_t piece;
    };
    // 1470 frames of 4 bytes at 44100 stereo; 266 frames of 2 bytes at 8000 mono.
    const Case cases[] = {{44100, 2, 5880, 4096}, {44100, 2, 5880, 100},  {8000, 1, 532, 1536},
                          {8000, 1, 532, 7},      {22050, 2, 2940, 4096}, {11025, 1, 734, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz x" << c.channels << " piece " << c.piece);
        LevelMeter meter;
        meter.configure(c.rate, c.channels);
        EXPECT_EQ(meter.level_window_bytes(), c.window_bytes);
        const int windows = 40;
        auto pcm =
            constant_pcm(static_cast<std::size_t>(c.window_bytes) * windows / c.channels / 2 + 1,
                         c.channels, 1000, -2000);
        LevelSink sink = feed_in_pieces(meter, pcm, c.piece);
        // A window is measured once more bytes than it holds have arrived.
        ASSERT_EQ(sink.got.size(), static_cast<std::size_t>(windows));
        for (std::size_t i = 0; i < sink.got.size(); ++i) {
            int needed = c.window_bytes * static_cast<int>(i + 1) + 1;
            EXPECT_GE(sink.got[i].after_bytes, needed);
            EXPECT_LT(sink.got[i].after_bytes, needed + static_cast<int>(c.piece));
            EXPECT_EQ(sink.got[i].msg, kMsgLevel);
            EXPECT_EQ(sink.got[i].wparam, kLevelMessageCode);
        }
    }
}

TEST(LevelMeter, ReportsMeanAbsoluteLevelPerChannel) {
    LevelMeter meter;
    meter.configure(44100, 2);
    // Window 1: left 1000, right -2000; window 2: left -32768, right 0.
    auto pcm = constant_pcm(1470, 2, 1000, -2000);
    auto loud = constant_pcm(1470, 2, -32768, 0);
    pcm.insert(pcm.end(), loud.begin(), loud.end());
    pcm.push_back(0);  // one byte more measures the second window
    LevelSink sink = feed_in_pieces(meter, pcm, 4096);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].lparam, (1000 << 16) + 2000);
    EXPECT_EQ(sink.got[1].lparam, static_cast<LParam>(32768) << 16);
    EXPECT_EQ(sink.got[1].lparam >> 16, 32768);

    // Mono: the right level stays 0; a half-loud window averages the magnitudes.
    LevelMeter mono;
    mono.configure(8000, 1);
    auto half = constant_pcm(133, 1, 600, 0);
    auto rest = constant_pcm(133, 1, -200, 0);
    half.insert(half.end(), rest.begin(), rest.end());
    half.push_back(0);
    LevelSink mono_sink = feed_in_pieces(mono, half, 1536);
    ASSERT_EQ(mono_sink.got.size(), 1u);
    EXPECT_EQ(mono_sink.got[0].lparam, 400 << 16);
}

TEST(LevelMeter, UnconfiguredOrResetMeterSendsNothing) {
    auto pcm = constant_pcm(8000, 2, 500, 500);
    LevelMeter never;
    EXPECT_EQ(feed_in_pieces(never, pcm, 4096).got.size(), 0u);
    LevelMeter tiny;
    tiny.configure(20, 2);  // fewer than 30 frames a second: no window
    EXPECT_EQ(feed_in_pieces(tiny, pcm, 4096).got.size(), 0u);
    LevelMeter was;
    was.configure(44100, 2);
    was.reset();
    EXPECT_EQ(feed_in_pieces(was, pcm, 4096).got.size(), 0u);
}

}  // namespace
}  // namespace karivo
