// Batch rules of the slot decoder: capacity, "Xing" headers, lyrano's unchecked
// variant, short entries, the Layer III reach-back rule and overlapping threads.
// Fixtures are made with twolame and lame from a generated tone.
#include "mp3/mpa_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mp3/mpa_slot_file.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An encoded tone, made once per command line and kept for the program's run.
const Bytes& encoded_tone(const std::string& tool, const std::string& options, int rate_hz,
                          int channels, double seconds = 1.0) {
    static std::map<std::string, Bytes> cache;
    const std::string key = tool + options + std::to_string(rate_hz) + std::to_string(channels);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    const std::string dir = test::fresh_dir("tone");
    std::vector<std::int16_t> tone = test::make_tone(440.0, seconds, rate_hz, channels, 9000.0);
    // A second tone on the right channel tells the channels apart.
    if (channels == 2) {
        const std::vector<std::int16_t> right =
            test::make_tone(1250.0, seconds, rate_hz, 1, 5000.0);
        for (std::size_t i = 0; i < right.size(); ++i) tone[2 * i + 1] = right[i];
    }
    test::write_wav(dir + "in.wav", tone, rate_hz, channels);
    const std::string out = dir + "out.mpa";
    const std::string cmd =
        tool + " " + options + " '" + dir + "in.wav' '" + out + "' >/dev/null 2>&1";
    EXPECT_EQ(test::run_command(cmd), 0) << cmd;
    return cache[key] = test::read_file(out);
}

bool have_encoders() { return test::have_tool("twolame") && test::have_tool("lame"); }

// Splits a stream into frames by the frame-length rule.
std::vector<Bytes> split_frames(const Bytes& stream) {
    std::vector<Bytes> frames;
    long first = mpa_find_first_frame(stream.data(), stream.size());
    if (first < 0) return frames;
    std::size_t pos = std::size_t(first);
    while (pos + 4 <= stream.size()) {
        MpaHeader h;
        if (mpa_parse_header(stream.data() + pos, &h) != MPA_ERROR_NONE) break;
        const int len = mpa_frame_length_bytes(
            h.version, h.layer, mpa_bitrate_kbps(h.version, h.layer, h.bitrate_index),
            h.sample_rate, h.padding);
        if (pos + std::size_t(len) > stream.size()) break;
        frames.emplace_back(stream.begin() + long(pos),
                            stream.begin() + long(pos + std::size_t(len)));
        pos += std::size_t(len);
    }
    return frames;
}

std::vector<MpaFrameEntry> entries_of(const std::vector<Bytes>& frames, std::size_t first,
                                      std::size_t count) {
    std::vector<MpaFrameEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes& f = frames[first + i];
        std::memcpy(entries[i].data, f.data(), f.size());
        entries[i].length = std::int32_t(f.size());
    }
    return entries;
}

// Decodes the frames one batch of `per_batch` at a time on a freshly opened slot.
Bytes decode_all(MpaSlotDecoder& decoder, int slot, const std::vector<Bytes>& frames,
                 std::size_t per_batch) {
    mpa_slot_reset(decoder, slot);
    EXPECT_EQ(mpa_slot_open(decoder, slot, frames[0].data(), frames[0].size()), 0);
    Bytes pcm;
    Bytes buffer(per_batch * 4608 + 1);
    for (std::size_t i = 0; i < frames.size(); i += per_batch) {
        const std::size_t n = std::min(per_batch, frames.size() - i);
        std::vector<MpaFrameEntry> entries = entries_of(frames, i, n);
        const int got = mpa_slot_decode_batch(decoder, slot, entries.data(), int(n), buffer.data(),
                                              int(buffer.size()));
        EXPECT_GT(got, 0);
        if (got > 0) pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got);
    }
    mpa_slot_release(decoder, slot);
    return pcm;
}

class MpaSlotBatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_encoders()) GTEST_SKIP() << "twolame and lame are needed for the fixtures";
        layer2_ = split_frames(encoded_tone("twolame", "-b 192", 44100, 2));
        ASSERT_GT(layer2_.size(), 10u);
    }
    std::vector<Bytes> layer2_;
};

TEST_F(MpaSlotBatch, OutputMustStayStrictlyBelowCapacity) {
    MpaSlotDecoder decoder;
    ASSERT_EQ(mpa_slot_open(decoder, 3, layer2_[0].data(), layer2_[0].size()), 0);
    MpaStreamInfo info;
    ASSERT_TRUE(mpa_slot_stream_info(decoder, 3, &info));
    EXPECT_EQ(info.out_bytes, 4608);
    EXPECT_EQ(info.sample_rate_hz, 44100);
    std::vector<MpaFrameEntry> entries = entries_of(layer2_, 0, 3);
    Bytes pcm(3 * 4608 + 1);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 3, entries.data(), 3, pcm.data(), 3 * 4608), -1);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 3, entries.data(), 3, pcm.data(), 3 * 4608 + 1),
              3 * 4608);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 3, entries.data(), 0, pcm.data(), 3 * 4608 + 1), 0);
    // Not open, or out of range: nothing decodes.
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 4, entries.data(), 1, pcm.data(), 4609), -1);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 12, entries.data(), 1, pcm.data(), 4609), -1);
    EXPECT_EQ(mpa_slot_open(decoder, 12, layer2_[0].data(), layer2_[0].size()), -1);
    mpa_slot_reset(decoder, 99);  // ignored
}

TEST_F(MpaSlotBatch, XingHeaderWithoutFlagBitsFailsTheBatch) {
    MpaSlotDecoder decoder;
    ASSERT_EQ(mpa_slot_open(decoder, 0, layer2_[0].data(), layer2_[0].size()), 0);
    std::vector<MpaFrameEntry> entries = entries_of(layer2_, 1, 4);
    // Layer II without CRC: a VBR header would sit right behind the 4 header bytes.
    const int at = (entries[2].data[1] & 1) ? 4 : 6;
    std::memcpy(entries[2].data + at, "Xing\0\0\0\0", 8);
    Bytes pcm(5 * 4608);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 0, entries.data(), 4, pcm.data(), int(pcm.size())),
              -1);
    EXPECT_EQ(mpa_slot_last_error(decoder), MPA_ERROR_BAD_HEADER);
    // A first frame with such a header still opens the slot (the audio header is fine),
    // reporting the unusable "Xing" header; an invalid first header does not open.
    MpaSlotDecoder opener;
    EXPECT_EQ(mpa_slot_open(opener, 2, entries[2].data, std::size_t(entries[2].length)), 0);
    EXPECT_EQ(mpa_slot_last_error(opener), MPA_ERROR_BAD_HEADER);
    MpaStreamInfo info;
    ASSERT_TRUE(mpa_slot_stream_info(opener, 2, &info));
    EXPECT_EQ(info.out_bytes, 4608);
    const std::uint8_t no_sync[8] = {0xFF, 0x00, 0x90, 0x00};
    EXPECT_EQ(mpa_slot_open(opener, 2, no_sync, sizeof no_sync), -1);
    EXPECT_EQ(mpa_slot_last_error(opener), MPA_ERROR_NO_SYNC);
    EXPECT_FALSE(mpa_slot_stream_info(opener, 2, &info));
    // Either flag bit makes the header usable.
    for (std::uint8_t flags : {std::uint8_t(1), std::uint8_t(2)}) {
        entries[2].data[at + 7] = flags;
        EXPECT_EQ(mpa_slot_decode_batch(decoder, 0, entries.data(), 4, pcm.data(), int(pcm.size())),
                  4 * 4608);
    }
}

TEST_F(MpaSlotBatch, InvalidHeaderFailsTheBatchButNotLyranosVariant) {
    std::vector<MpaFrameEntry> entries = entries_of(layer2_, 1, 4);
    entries[1].data[2] |= 0xF0;  // bit-rate index 15
    entries[3].data[0] = 0x00;   // no sync
    Bytes pcm(5 * 4608);

    MpaSlotDecoder checked(MpaHeaderCheck::kEveryFrame);
    ASSERT_EQ(mpa_slot_open(checked, 0, layer2_[0].data(), layer2_[0].size()), 0);
    EXPECT_EQ(mpa_slot_decode_batch(checked, 0, entries.data(), 4, pcm.data(), int(pcm.size())),
              -1);
    EXPECT_EQ(mpa_slot_last_error(checked), MPA_ERROR_NO_SYNC);

    MpaSlotDecoder unchecked(MpaHeaderCheck::kNone);
    ASSERT_EQ(mpa_slot_open(unchecked, 0, layer2_[0].data(), layer2_[0].size()), 0);
    const int got =
        mpa_slot_decode_batch(unchecked, 0, entries.data(), 4, pcm.data(), int(pcm.size()));
    EXPECT_EQ(got, 2 * 4608);  // the two good frames

    // The good frames decode to the same PCM as in a clean batch of their own.
    MpaSlotDecoder reference(MpaHeaderCheck::kNone);
    ASSERT_EQ(mpa_slot_open(reference, 0, layer2_[0].data(), layer2_[0].size()), 0);
    std::vector<MpaFrameEntry> good = {entries[0], entries[2]};
    Bytes expected(3 * 4608);
    ASSERT_EQ(
        mpa_slot_decode_batch(reference, 0, good.data(), 2, expected.data(), int(expected.size())),
        2 * 4608);
    EXPECT_EQ(std::memcmp(pcm.data(), expected.data(), 2 * 4608), 0);
}

TEST_F(MpaSlotBatch, ShortEntryProducesNothingAndSetsLastError) {
    MpaSlotDecoder decoder;
    ASSERT_EQ(mpa_slot_open(decoder, 5, layer2_[0].data(), layer2_[0].size()), 0);
    std::vector<MpaFrameEntry> entries = entries_of(layer2_, 0, 3);
    entries[1].length -= 1;
    entries[2].length = 1'000'000;  // claims more than an entry holds: read as 1600 bytes
    Bytes pcm(4 * 4608);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 5, entries.data(), 3, pcm.data(), int(pcm.size())),
              2 * 4608);
    EXPECT_EQ(mpa_slot_last_error(decoder), MPA_ERROR_SHORT_FRAME);
}

TEST_F(MpaSlotBatch, FrameOfAnotherStreamIsRejected) {
    const std::vector<Bytes> mono = split_frames(encoded_tone("twolame", "-b 96 -m m", 44100, 1));
    ASSERT_FALSE(mono.empty());
    MpaSlotDecoder decoder;
    ASSERT_EQ(mpa_slot_open(decoder, 0, layer2_[0].data(), layer2_[0].size()), 0);
    std::vector<MpaFrameEntry> entries = entries_of(mono, 1, 1);
    Bytes pcm(4 * 4608);
    EXPECT_EQ(mpa_slot_decode_batch(decoder, 0, entries.data(), 1, pcm.data(), int(pcm.size())),
              -1);
    EXPECT_EQ(mpa_slot_last_error(decoder), MPA_ERROR_BAD_HEADER);

    // Remembering another stream's geometry would outgrow a mono slot's buffer: refused.
    MpaSlotDecoder mono_decoder;
    ASSERT_EQ(mpa_slot_open(mono_decoder, 4, mono[0].data(), mono[0].size()), 0);
    MpaHeader stereo_header;
    ASSERT_EQ(mpa_frame_setup(mono_decoder, 4, layer2_[1].data(), layer2_[1].size(), &stereo_header,
                              true),
              0);
    EXPECT_EQ(stereo_header.out_bytes, 4608);
    MpaStreamInfo info;
    ASSERT_TRUE(mpa_slot_stream_info(mono_decoder, 4, &info));
    EXPECT_EQ(info.out_bytes, 2304);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(
        mpa_slot_decode_batch(mono_decoder, 4, entries.data(), 1, pcm.data(), int(pcm.size())),
        2304);
}

// Layer III main_data_begin: the first 9 bits of the side information.
void set_main_data_begin(Bytes* frame, int value) {
    const std::size_t at = ((*frame)[1] & 1) ? 4 : 6;
    (*frame)[at] = std::uint8_t(value >> 1);
    (*frame)[at + 1] = std::uint8_t(((*frame)[at + 1] & 0x7F) | ((value & 1) << 7));
}

TEST(MpaSlotLayer3, ReachBackBeyondTheReservoirRepeatsThePreviousOutput) {
    if (!have_encoders()) GTEST_SKIP() << "lame is needed for the fixture";
    // 32 kbit/s at 32 kHz: 144-byte frames, so a few frames hold less than 511 bytes.
    std::vector<Bytes> frames =
        split_frames(encoded_tone("lame", "-t -b 32 --resample 32", 32000, 1));
    ASSERT_GT(frames.size(), 8u);
    MpaSlotDecoder decoder;
    ASSERT_EQ(mpa_slot_open(decoder, 7, frames[0].data(), frames[0].size()), 0);
    Bytes pcm(2 * 2304 + 1);

    // Right after opening, a frame that reaches back gives the opening silence.
    Bytes reaching = frames[5];
    set_main_data_begin(&reaching, 300);
    std::vector<MpaFrameEntry> entry = entries_of({reaching}, 0, 1);
    ASSERT_EQ(mpa_slot_decode_batch(decoder, 7, entry.data(), 1, pcm.data(), int(pcm.size())),
              2304);
    EXPECT_EQ(Bytes(pcm.begin(), pcm.begin() + 2304), Bytes(2304, 0));

    Bytes previous;
    for (std::size_t i = 0; i < 3; ++i) {
        entry = entries_of(frames, i, 1);
        ASSERT_EQ(mpa_slot_decode_batch(decoder, 7, entry.data(), 1, pcm.data(), int(pcm.size())),
                  2304);
        previous.assign(pcm.begin(), pcm.begin() + 2304);
    }
    EXPECT_NE(previous, Bytes(2304, 0)) << "the tone should be audible by the third frame";
    // Three frames hold well under 511 bytes of main data.
    set_main_data_begin(&reaching, 511);
    entry = entries_of({reaching}, 0, 1);
    ASSERT_EQ(mpa_slot_decode_batch(decoder, 7, entry.data(), 1, pcm.data(), int(pcm.size())),
              2304);
    EXPECT_EQ(Bytes(pcm.begin(), pcm.begin() + 2304), previous);

    // The stream goes on normally afterwards: the next frame decodes to new samples.
    entry = entries_of(frames, 3, 1);
    ASSERT_EQ(mpa_slot_decode_batch(decoder, 7, entry.data(), 1, pcm.data(), int(pcm.size())),
              2304);
    EXPECT_NE(Bytes(pcm.begin(), pcm.begin() + 2304), previous);
}

TEST(MpaSlotThreads, OverlappingDecodesMatchOneAfterTheOther) {
    if (!have_encoders()) GTEST_SKIP() << "twolame and lame are needed for the fixtures";
    const std::vector<Bytes> a = split_frames(encoded_tone("twolame", "-b 160", 48000, 2));
    const std::vector<Bytes> b = split_frames(encoded_tone("lame", "-b 128", 44100, 2));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    MpaSlotDecoder sequential;
    const Bytes want_a = decode_all(sequential, 1, a, 3);
    const Bytes want_b = decode_all(sequential, 11, b, 5);
    ASSERT_FALSE(want_a.empty());
    ASSERT_FALSE(want_b.empty());
    EXPECT_NE(want_a, Bytes(want_a.size(), 0));
    EXPECT_NE(want_b, Bytes(want_b.size(), 0));

    MpaSlotDecoder shared;
    Bytes got_a, got_b;
    for (int round = 0; round < 3; ++round) {
        std::thread ta([&] { got_a = decode_all(shared, 1, a, 3); });
        std::thread tb([&] { got_b = decode_all(shared, 11, b, 5); });
        ta.join();
        tb.join();
        EXPECT_EQ(got_a, want_a);
        EXPECT_EQ(got_b, want_b);
    }
}

}  // namespace
}  // namespace karivo
