// The virtual input's WAV reader: sample formats, channel mapping and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/virtual/virtual_signal.h"

namespace karivo {
namespace {

// Appends x little-endian, lowest byte first, using exactly `bytes` bytes, so a 2-byte put of
// 0xFFFE gives FE FF.
void put(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

// A WAV file of `tag` (1 PCM, 3 float, 0xFFFE extensible PCM) with raw sample bytes.
std::vector<std::uint8_t> wav_bytes(int tag, int channels, int rate, int bits,
                                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> v;
    bool ext = tag == 0xFFFE;
    // The extensible fmt body adds 24 bytes to the plain 16: a 2-byte extension size followed by
    // the 22 bytes that size announces.
    std::uint32_t fmt_size = ext ? 40 : 16;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after itself: "WAVE", the fmt header and body, the data
    // header and the samples; plain 16-bit mono with 4 data bytes gives 4 + 8 + 16 + 8 + 4 = 40.
    put(v, 4 + 8 + fmt_size + 8 + std::uint32_t(data.size()), 4);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(v, fmt_size, 4);
    put(v, std::uint32_t(tag), 2);
    put(v, std::uint32_t(channels), 2);
    put(v, std::uint32_t(rate), 4);
    // Byte rate and block align are computed from the arguments whatever they are, so refusal
    // cases can feed odd values; for 12-bit mono, integer division gives a 1-byte block.
    put(v, std::uint32_t(rate * channels * bits / 8), 4);
    put(v, std::uint32_t(channels * bits / 8), 2);
    put(v, std::uint32_t(bits), 2);
    if (ext) {
        // Extension size 22, then the valid bits, a zero channel mask and the sub-format tag.
        put(v, 22, 2);
        put(v, std::uint32_t(bits), 2);
        put(v, 0, 4);
        put(v, 1, 2);  // sub-format PCM, then the rest of the GUID
        for (int i = 0; i < 14; ++i) v.push_back(0);
    }
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put(v, std::uint32_t(data.size()), 4);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// The file name and error text are not checked; only the success flag and the samples come back.
std::vector<std::int16_t> parse(const std::vector<std::uint8_t>& file, PcmFormat format, bool* ok) {
    std::vector<std::int16_t> out;
    std::string error;
    *ok = parse_wav_as(file.data(), file.size(), "test.wav", format, &out, &error);
    return out;
}

TEST(VirtualWavInput, SampleFormatsBecomeSixteenBit) {
    struct Case {
        const char* what;
        int tag, bits;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"8-bit", 1, 8, {128, 192, 64, 255}},
        {"16-bit", 1, 16, {0, 0, 0, 0x40, 0, 0xC0, 0xFF, 0x7F}},
        {"24-bit", 1, 24, {0x55, 0, 0, 0x55, 0, 0x40, 0x55, 0, 0xC0, 0x55, 0xFF, 0x7F}},
        {"32-bit", 1, 32, {1, 2, 0, 0, 1, 2, 0, 0x40, 1, 2, 0, 0xC0, 1, 2, 0xFF, 0x7F}},
        {"extensible 16-bit", 0xFFFE, 16, {0, 0, 0, 0x40, 0, 0xC0, 0xFF, 0x7F}},
    };
    // Each source format below encodes the same four levels, which read at 16 bits as zero, half,
    // minus half and full scale.
    const std::vector<std::int16_t> expected = {0, 16384, -16384, 32767};
    // For 24- and 32-bit input the low filler bytes (0x55, or 1 and 2) are dropped, keeping the
    // top 16 bits.
    for (const Case& c : cases) {
        bool ok = false;
        auto got = parse(wav_bytes(c.tag, 1, 8000, c.bits, c.data), {8000, 1, 16}, &ok);
        ASSERT_TRUE(ok) << c.what;
        if (c.bits == 8) {
            // 8-bit samples are unsigned around 128 and are shifted left by 8, so 255 becomes (255
            // - 128) * 256 = 32512, not 32767.
            EXPECT_EQ(got, (std::vector<std::int16_t>{0, 16384, -16384, 32512})) << c.what;
        } else {
            EXPECT_EQ(got, expected) << c.what;
        }
    }
    // Float: 0.5 and -0.5, and out-of-range values clamp.
    std::vector<std::uint8_t> f;
    for (float x : {0.5f, -0.5f, 2.0f, -2.0f}) {
        std::uint8_t b[4];
        std::memcpy(b, &x, 4);
        f.insert(f.end(), b, b + 4);
    }
    bool ok = false;
    auto got = parse(wav_bytes(3, 1, 8000, 32, f), {8000, 1, 16}, &ok);
    ASSERT_TRUE(ok);
    // Float is scaled by 32768, so 0.5 gives 16384, while 2.0 and -2.0 clamp to the 16-bit limits.
    EXPECT_EQ(got, (std::vector<std::int16_t>{16384, -16384, 32767, -32768}));
}

TEST(VirtualWavInput, ChannelsAreMixedDownOrSpread) {
    // Stereo frames (1000, 3000), (-2000, -4000).
    std::vector<std::uint8_t> stereo = {0xE8, 0x03, 0xB8, 0x0B, 0x30, 0xF8, 0x60, 0xF0};
    bool ok = false;
    auto mono = parse(wav_bytes(1, 2, 8000, 16, stereo), {8000, 1, 16}, &ok);
    ASSERT_TRUE(ok);
    // Stereo to mono averages each frame: (1000 + 3000) / 2 = 2000 and (-2000 + -4000) / 2 =
    // -3000.
    EXPECT_EQ(mono, (std::vector<std::int16_t>{2000, -3000}));
    std::vector<std::uint8_t> one = {0xE8, 0x03, 0x30, 0xF8};
    auto spread = parse(wav_bytes(1, 1, 8000, 16, one), {8000, 2, 16}, &ok);
    ASSERT_TRUE(ok);
    // Mono to stereo copies each sample into both channels.
    EXPECT_EQ(spread, (std::vector<std::int16_t>{1000, 1000, -2000, -2000}));
}

TEST(VirtualWavInput, RateChangeKeepsDuration) {
    std::vector<std::uint8_t> data(2 * 8000, 0);  // 1 s of mono silence at 8000 Hz
    bool ok = false;
    auto got = parse(wav_bytes(1, 1, 8000, 16, data), {44100, 1, 16}, &ok);
    ASSERT_TRUE(ok);
    // 8000 samples at 8000 Hz must become about 44100 samples at 44100 Hz; the 6-sample tolerance
    // allows for the edges of the conversion.
    EXPECT_NEAR(double(got.size()), 44100.0, 6.0);
}

TEST(VirtualWavInput, UnusableFilesAreRefused) {
    // good is a valid 16-bit mono file; two cases cut it, either dropping its first four bytes or
    // keeping only 24, which ends inside the fmt body that runs from byte 20 to 36.
    std::vector<std::uint8_t> good = wav_bytes(1, 1, 8000, 16, {1, 0, 2, 0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", std::vector<std::uint8_t>(good.begin() + 4, good.end())},
        {"no samples", wav_bytes(1, 1, 8000, 16, {})},
        {"12-bit", wav_bytes(1, 1, 8000, 12, {1, 0})},
        {"A-law", wav_bytes(6, 1, 8000, 8, {1, 2})},
        {"rate 1 Hz", wav_bytes(1, 1, 1, 16, {1, 0})},
        {"no channels", wav_bytes(1, 0, 8000, 16, {1, 0})},
        {"cut inside fmt", std::vector<std::uint8_t>(good.begin(), good.begin() + 24)},
    };
    // ok starts true, so each case passes only if the parser itself reports failure.
    for (const Case& c : cases) {
        bool ok = true;
        parse(c.file, {8000, 1, 16}, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

}  // namespace
}  // namespace karivo
