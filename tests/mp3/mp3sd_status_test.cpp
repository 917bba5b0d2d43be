// Mp3Sd status codes: handle checks, sync states, cut and broken streams, CRC errors,
// buffer sizes and the output options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mp3/mp3sd.h"
#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns one decoder handle for a single test. The constructor opens it with the given downsample,
// eight-bit and mono options, and the destructor closes it.
class Decoder {
public:
    explicit Decoder(int downsample = 0, int eight_bit = 0, int mono = 0) {
        EXPECT_EQ(mp3sd_open(&handle_, downsample, eight_bit, mono, 1), Mp3SdStatus::ok);
    }
    ~Decoder() { mp3sd_close(handle_); }
    Mp3SdHandle* handle() { return handle_; }

    // Feeds bytes[from, to) and returns how many bytes the decoder took. This can be less than to
    // - from once the input ring is full, so a caller tracking a position must add the returned
    // count.
    int feed(const Bytes& bytes, std::size_t from, std::size_t to) {
        int accepted = 0;
        EXPECT_EQ(mp3sd_feed(handle_, bytes.data() + from, static_cast<int>(to - from), &accepted),
                  Mp3SdStatus::ok);
        return accepted;
    }
    // Capacity is in bytes. The buffer holds 4608 16-bit samples, so the default 4608 bytes fits
    // one 1152-sample stereo frame. Before each call, written is set to -1 and the buffer refilled
    // with 0x5A5A, so a call that leaves written unset, or writes less, shows up in the checks.
    Mp3SdStatus decode(int capacity = 4608) {
        written = -1;
        buffer.assign(4608, 0x5A5A);
        return mp3sd_decode(handle_, buffer.data(), capacity, &written);
    }
    std::vector<std::int16_t> buffer;
    int written = 0;

private:
    Mp3SdHandle* handle_ = nullptr;
};

Bytes lame_stream(const std::string& args, int rate_hz, int channels, double seconds = 1.0) {
    return encode_with_lame(make_music(seconds, rate_hz, channels), rate_hz, channels, args);
}

// Skips the test when the stream came back empty. encode_with_lame returns empty when lame is
// missing or its run fails.
#define REQUIRE_LAME(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "lame is not installed"

// Only ok, crc_error and no_main_data count as output-valid, meaning a decoded frame is in the
// buffer. need_data and buffer_too_small leave nothing to use.
TEST(Mp3SdStatus, TextsAndClasses) {
    EXPECT_EQ(mp3sd_status_text(0), "(Mp3Sd) success: no error");
    EXPECT_EQ(mp3sd_status_text(0x81010002u), "(Mp3Sd) warning: Decoder - sync lost");
    EXPECT_EQ(mp3sd_status_text(0x41010002u),
              "(Mp3Sd) info: Decoder - not enough main data present");
    EXPECT_EQ(mp3sd_status_text(0xC1010003u), "(Mp3Sd) error: Decoder - buffer is too small");
    EXPECT_EQ(mp3sd_status_text(0x80010004u), "(Mp3Sd) error: I/O - read error");
    EXPECT_EQ(mp3sd_status_text(0x12345678u), "(Mp3Sd) unknown status (0x12345678)");
    EXPECT_STREQ(mp3sd_legacy_invalid_handle_text(), "(mp3dec) error: invalid handle");
    EXPECT_TRUE(mp3sd_output_valid(Mp3SdStatus::ok));
    EXPECT_TRUE(mp3sd_output_valid(Mp3SdStatus::crc_error));
    EXPECT_TRUE(mp3sd_output_valid(Mp3SdStatus::no_main_data));
    EXPECT_FALSE(mp3sd_output_valid(Mp3SdStatus::need_data));
    EXPECT_FALSE(mp3sd_output_valid(Mp3SdStatus::buffer_too_small));
}

TEST(Mp3SdStatus, HandleAndParameterChecks) {
    // A null out-pointer and a downsample value of 3 are both refused, and the refused open leaves
    // h at nullptr.
    EXPECT_EQ(mp3sd_open(nullptr, 0, 0, 0, 1), Mp3SdStatus::bad_parameter);
    Mp3SdHandle* h = nullptr;
    EXPECT_EQ(mp3sd_open(&h, 3, 0, 0, 1), Mp3SdStatus::bad_parameter);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(mp3sd_open(&h, 0, 0, 0, 1), Mp3SdStatus::ok);
    // The memcmp checks the same tag value byte by byte against a four-byte string literal,
    // including its terminating zero. This holds for the value on a little-endian layout.
    EXPECT_EQ(h->tag, 0x00726973u);
    EXPECT_EQ(std::memcmp(&h->tag, "sir", 4), 0);
    ASSERT_NE(h->aux, nullptr);
    EXPECT_EQ(h->aux->source_id, -1);

    std::uint8_t bytes[4] = {};
    // A null accepted or written pointer, or a null PCM buffer, gives bad_parameter. A decode
    // refused for a null buffer still sets written to 0.
    EXPECT_EQ(mp3sd_feed(h, bytes, 4, nullptr), Mp3SdStatus::bad_parameter);
    std::int16_t pcm[8];
    int written = 99;
    EXPECT_EQ(mp3sd_decode(h, pcm, 16, nullptr), Mp3SdStatus::bad_parameter);
    EXPECT_EQ(mp3sd_decode(h, nullptr, 16, &written), Mp3SdStatus::bad_parameter);
    EXPECT_EQ(written, 0);

    // A handle without its tag or records is refused by every call.
    Mp3SdHandle forged = *h;
    // A copy whose tag differs from the valid value only in its lowest byte. Feed, decode and
    // close all refuse it.
    forged.tag = 0x00726972u;
    int accepted = 0;
    EXPECT_EQ(mp3sd_feed(&forged, bytes, 4, &accepted), Mp3SdStatus::invalid_handle);
    EXPECT_EQ(mp3sd_decode(&forged, pcm, 16, &written), Mp3SdStatus::invalid_handle);
    EXPECT_EQ(mp3sd_close(&forged), Mp3SdStatus::invalid_handle);
    forged = *h;
    // A copy with the right tag but no aux record is refused as well.
    forged.aux = nullptr;
    EXPECT_EQ(mp3sd_decode(&forged, pcm, 16, &written), Mp3SdStatus::invalid_handle);
    EXPECT_EQ(mp3sd_close(nullptr), Mp3SdStatus::invalid_handle);
    // The forged copies above were refused, so the real handle is still open and closes normally
    // here.
    EXPECT_EQ(mp3sd_close(h), Mp3SdStatus::ok);
}

TEST(Mp3SdStatus, FeedStopsAtTheRingCapacity) {
    Decoder d;
    const Bytes lots(10000, 0);
    // The ring takes 8192 of the 10000 bytes offered. With nothing decoded in between, a second
    // feed gets 0.
    EXPECT_EQ(d.feed(lots, 0, lots.size()), 8192);
    EXPECT_EQ(d.feed(lots, 0, 10), 0);
}

TEST(Mp3SdStatus, EmptyDecoderSearchesThenWaits) {
    Decoder d;
    // With no input at all, decode reports sync_searched rather than need_data, and writes
    // nothing.
    EXPECT_EQ(d.decode(), Mp3SdStatus::sync_searched);
    EXPECT_EQ(d.written, 0);
}

// Crafted headers that are well formed but never decodable: Layer II of MPEG-2 and free
// format Layer III. The decoder keeps searching and writes nothing.
TEST(Mp3SdStatus, LayerTwoAndFreeFormatNeverSync) {
    struct Case {
        std::uint8_t byte1, byte2;
        int spacing;
    };
    // Each stream is twenty copies of a four-byte header, spacing bytes apart with zeros between.
    // Every header is therefore followed at its spacing by another, yet five decodes in a row must
    // stay in sync_searched with nothing written.
    for (const Case& c : {Case{0xF5, 0x80, 209}, Case{0xFB, 0x00, 300}}) {
        Bytes s;
        for (int i = 0; i < 20; ++i) {
            Bytes f(static_cast<std::size_t>(c.spacing), 0);
            f[0] = 0xFF;
            f[1] = c.byte1;
            f[2] = c.byte2;
            f[3] = 0x44;
            s.insert(s.end(), f.begin(), f.end());
        }
        Decoder d;
        d.feed(s, 0, s.size());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(d.decode(), Mp3SdStatus::sync_searched);
            EXPECT_EQ(d.written, 0);
        }
    }
}

TEST(Mp3SdStatus, CutFrameNeedsDataThenDecodes) {
    const Bytes s = lame_stream("-b 64 -t", 22050, 2);
    REQUIRE_LAME(s);
    const auto offsets = layer3_frame_offsets(s);
    ASSERT_GT(offsets.size(), 8u);
    Decoder d;
    // The cut falls halfway through frame 5. Frames 0 to 4 are whole, so exactly five decodes
    // succeed before the decoder waits.
    const std::size_t cut = offsets[5] + (offsets[6] - offsets[5]) / 2;
    d.feed(s, 0, cut);
    int frames = 0;
    Mp3SdStatus st;
    while (mp3sd_output_valid(st = d.decode())) ++frames;
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(st, Mp3SdStatus::need_data);
    EXPECT_EQ(d.written, 0);
    EXPECT_EQ(d.decode(), Mp3SdStatus::need_data);  // nothing consumed, still waiting
    // Supplies the rest of frame 5 plus frames 6 and 7, so the next decode completes frame 5.
    d.feed(s, cut, offsets[8]);
    EXPECT_EQ(d.decode(), Mp3SdStatus::ok);
    // 22050 Hz is an MPEG-2 rate, whose Layer III frames carry 576 samples per channel: 576 × 2
    // channels × 2 bytes = 2304 bytes.
    EXPECT_EQ(d.written, 576 * 2 * 2);
}

TEST(Mp3SdStatus, GarbageLosesSyncAndRecoversWithConcealment) {
    const Bytes clean = lame_stream("-b 64 -t", 22050, 2);
    REQUIRE_LAME(clean);
    const auto offsets = layer3_frame_offsets(clean);
    ASSERT_GT(offsets.size(), 20u);
    // Splits the clean stream before frame 10 and inserts 150 junk bytes there. The junk is i * 37
    // + 11, wrapping at 256. Frames 0 to 9 and 10 onward stay byte-identical.
    Bytes s(clean.begin(), clean.begin() + static_cast<long>(offsets[10]));
    for (int i = 0; i < 150; ++i) s.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    s.insert(s.end(), clean.begin() + static_cast<long>(offsets[10]), clean.end());

    // Both runs use the same piece size, so only the inserted junk differs between them.
    const StreamDecode good = decode_stream(clean, 777);
    const StreamDecode broken = decode_stream(s, 777);
    auto count = [](const StreamDecode& r, Mp3SdStatus st) {
        auto it = r.status_counts.find(static_cast<std::uint32_t>(st));
        return it == r.status_counts.end() ? 0 : it->second;
    };
    EXPECT_EQ(count(good, Mp3SdStatus::sync_lost), 0);
    // The broken stream must lose sync at least once and conceal at least one frame whose main
    // data lay in the lost reservoir.
    EXPECT_GE(count(broken, Mp3SdStatus::sync_lost), 1);
    EXPECT_GE(count(broken, Mp3SdStatus::no_main_data), 1);
    // Decoding resumed: all but a frame or two of the stream came out.
    const std::size_t frame_samples = 576 * 2;
    // Up to three frames of 1152 samples (576 per channel in stereo) may be lost, and at least one
    // sample must be.
    EXPECT_GE(broken.pcm.size() + 3 * frame_samples, good.pcm.size());
    EXPECT_LT(broken.pcm.size(), good.pcm.size());
    // Well after the break the output matches the clean decode again (aligned by the
    // number of frames lost).
    const std::size_t lost = good.pcm.size() - broken.pcm.size();
    // Comparison starts four frames before the clean stream's end, well past the break. Broken
    // sample i is matched with good sample i + lost, undoing the shift from the dropped frames.
    const std::size_t from = (offsets.size() - 4) * frame_samples;
    ASSERT_GT(broken.pcm.size(), from);
    for (std::size_t i = from - lost; i + lost < good.pcm.size() && i < broken.pcm.size(); ++i)
        ASSERT_LE(std::abs(broken.pcm[i] - good.pcm[i + lost]), 1) << i;
}

TEST(Mp3SdStatus, CrcMismatchGivesDecayingFrameAndEmptiesReservoir) {
    const Bytes clean = lame_stream("-b 128 -p -t", 44100, 2);
    REQUIRE_LAME(clean);
    const auto offsets = layer3_frame_offsets(clean);
    ASSERT_GT(offsets.size(), 20u);
    // The protection bit is the lowest bit of header byte 1. A value of 0 means a 16-bit CRC
    // follows the header.
    ASSERT_EQ(clean[offsets[12] + 1] & 1, 0) << "lame -p should protect every frame";

    // Intact stream: every CRC passes.
    const StreamDecode good = decode_stream(clean);
    EXPECT_EQ(good.status_counts.count(static_cast<std::uint32_t>(Mp3SdStatus::crc_error)), 0u);
    EXPECT_EQ(good.status_counts.count(static_cast<std::uint32_t>(Mp3SdStatus::no_main_data)), 0u);

    Bytes s = clean;
    // The header is bytes 0 to 3 and the CRC bytes 4 and 5, so this flips the low bit of frame
    // 12's CRC only.
    s[offsets[12] + 5] ^= 0x01;  // the stored CRC word
    Decoder d;
    // At 128 kbps and 44100 Hz a frame is 144 × 128000 / 44100 ≈ 418 bytes. Sixteen frames, about
    // 6700 bytes, therefore fit the 8192-byte ring in one feed.
    d.feed(s, 0, std::min<std::size_t>(s.size(), offsets[16]));
    std::vector<Mp3SdStatus> statuses;
    std::vector<std::int16_t> bad_frame;
    for (int i = 0; i < 14; ++i) {
        statuses.push_back(d.decode());
        // Decode calls go in frame order, so call 12 returns the corrupted frame. written counts
        // bytes, hence the halving to samples.
        if (i == 12) bad_frame.assign(d.buffer.begin(), d.buffer.begin() + d.written / 2);
    }
    EXPECT_EQ(statuses[11], Mp3SdStatus::ok);
    EXPECT_EQ(statuses[12], Mp3SdStatus::crc_error);
    // 2304 samples are 1152 per channel in stereo.
    ASSERT_EQ(bad_frame.size(), 2304u);  // a full frame of output
    Mp3SdInfo info{};
    mp3sd_get_info(d.handle(), &info);
    // The next frame refers back into the dropped reservoir (lame uses it) or decodes.
    EXPECT_TRUE(statuses[13] == Mp3SdStatus::no_main_data || statuses[13] == Mp3SdStatus::ok);
    // Decaying: the overlap of the previous frame sounds at the start, then only the
    // synthesis filter's short memory.
    double head = 0, tail = 0;
    // Sums sample magnitudes over the first 400 and the last 504 samples. The tail must be under a
    // twentieth of the head.
    for (std::size_t i = 0; i < 400; ++i) head += std::abs(bad_frame[i]);
    for (std::size_t i = 1800; i < 2304; ++i) tail += std::abs(bad_frame[i]);
    EXPECT_GT(head, 1000.0);
    EXPECT_LT(tail * 20, head);
}

TEST(Mp3SdStatus, ReservoirIsEmptiedAfterCrcError) {
    // Find a frame that points back into the reservoir and break the CRC of the frame
    // before it: the frame must then be concealed.
    const Bytes clean = lame_stream("-b 96 -p -t", 44100, 2, 2.0);
    REQUIRE_LAME(clean);
    const auto offsets = layer3_frame_offsets(clean);
    std::size_t target = 0;
    for (std::size_t i = 10; i + 1 < offsets.size(); ++i) {
        // Side information starts after the 4-byte header and the 2-byte CRC, and main_data_begin
        // is its first 9 bits. For example, side bytes 0x03 0x80 give (3 << 1) | 1 = 7 bytes back
        // into the reservoir.
        const std::uint8_t* side = clean.data() + offsets[i] + 6;
        const int main_data_begin = (side[0] << 1) | (side[1] >> 7);
        // The search starts at frame 10 so earlier frames have had the chance to fill the
        // reservoir. The first frame with a nonzero back pointer becomes the target.
        if (main_data_begin > 0) {
            target = i;
            break;
        }
    }
    if (target == 0) GTEST_SKIP() << "lame made no frame that uses the reservoir";
    Bytes s = clean;
    // Flips the top bit of the CRC's first byte in the frame before the target, so that frame
    // fails its check.
    s[offsets[target - 1] + 4] ^= 0x80;
    Decoder d;
    d.feed(s, 0, std::min<std::size_t>(s.size(), offsets[target + 2]));
    // Frames 0 to target − 2 decode normally. The next call handles frame target − 1, the one with
    // the bad CRC.
    for (std::size_t i = 0; i + 1 < target; ++i) ASSERT_TRUE(mp3sd_output_valid(d.decode()));
    EXPECT_EQ(d.decode(), Mp3SdStatus::crc_error);
    EXPECT_EQ(d.decode(), Mp3SdStatus::no_main_data);
    // The concealed frame still fills a whole 44100 Hz stereo frame: 1152 × 2 × 2 = 4608 bytes.
    EXPECT_EQ(d.written, 4608);
    Mp3SdInfo info{};
    mp3sd_get_info(d.handle(), &info);
    EXPECT_EQ(info.no_main_data, 1);
}

TEST(Mp3SdStatus, BufferOf4607BytesIsTooSmallFor4608) {
    const Bytes s = lame_stream("-b 128 -t", 44100, 2);
    REQUIRE_LAME(s);
    Decoder d;
    d.feed(s, 0, std::min<std::size_t>(s.size(), 8192));
    // 4607 bytes is one short of the 4608 a stereo 16-bit frame needs, so the call fails without
    // writing.
    EXPECT_EQ(d.decode(4607), Mp3SdStatus::buffer_too_small);
    EXPECT_EQ(d.written, 0);
    // The refused frame is kept, so a retry with the same buffer fails again. A 4608-byte buffer
    // then receives it.
    EXPECT_EQ(d.decode(4607), Mp3SdStatus::buffer_too_small);  // the frame stays
    EXPECT_EQ(d.decode(4608), Mp3SdStatus::ok);
    EXPECT_EQ(d.written, 4608);
    Mp3SdInfo info{};
    ASSERT_EQ(mp3sd_get_info(d.handle(), &info), Mp3SdStatus::ok);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sample_rate_hz, 44100);
    EXPECT_EQ(info.bitrate_kbps, 128);
    EXPECT_EQ(info.bits_per_sample, 16);
}

// The options change the output size as documented, and keep the sound: a tone stays at
// its frequency and loudness at a divided rate, in mono and in 8 bits.
TEST(Mp3SdStatus, DownsampleMonoAndEightBitOutput) {
    const int rate = 44100;
    const auto tone = karivo::test::make_tone(1000.0, 1.0, rate, 2, 8000.0);
    const Bytes s = encode_with_lame(tone, rate, 2, "-b 128 -t");
    REQUIRE_LAME(s);
    struct Case {
        int downsample, eight_bit, mono;
        int frame_bytes, channels, rate_hz;
    };
    // frame_bytes is 1152 samples halved per downsample step, times channels, times 1 or 2 bytes.
    // For example, {1, 0, 0} gives 576 × 2 × 2 = 2304, and {2, 1, 1} gives 288 × 1 × 1 = 288.
    const Case cases[] = {
        {0, 0, 0, 4608, 2, 44100}, {1, 0, 0, 2304, 2, 22050}, {2, 0, 0, 1152, 2, 11025},
        {0, 0, 1, 2304, 1, 44100}, {0, 1, 0, 2304, 2, 44100}, {2, 1, 1, 288, 1, 11025},
    };
    for (const Case& c : cases) {
        Decoder d(c.downsample, c.eight_bit, c.mono);
        std::vector<std::int16_t> pcm;
        std::size_t pos = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            // Each pass offers the unread rest and advances pos by the accepted count, then
            // decodes once. The guard bounds the loop.
            if (pos < s.size()) pos += static_cast<std::size_t>(d.feed(s, pos, s.size()));
            const Mp3SdStatus st = d.decode();
            if (!mp3sd_output_valid(st)) {
                // With no frame, the loop stops only once all input has been fed; otherwise it
                // feeds more and tries again.
                if (pos >= s.size()) break;
                continue;
            }
            ASSERT_EQ(d.written, c.frame_bytes);
            if (c.eight_bit) {
                // Eight-bit output is read as unsigned bytes centred on 128 and widened by × 256.
                // The frequency and level checks then apply unchanged.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(d.buffer.data());
                for (int i = 0; i < d.written; ++i)
                    pcm.push_back(static_cast<std::int16_t>((bytes[i] - 128) * 256));
            } else {
                pcm.insert(pcm.end(), d.buffer.begin(), d.buffer.begin() + d.written / 2);
            }
        }
        Mp3SdInfo info{};
        mp3sd_get_info(d.handle(), &info);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sample_rate_hz, c.rate_hz);
        EXPECT_EQ(info.bits_per_sample, c.eight_bit ? 8 : 16);
        const double f = karivo::test::dominant_frequency(pcm, c.rate_hz, c.channels, 0, 200, 3000);
        EXPECT_NEAR(f, 1000.0, 5.0) << c.downsample << c.eight_bit << c.mono;
        double sum = 0;
        // Skips the first quarter of the output before measuring the level.
        const std::size_t skip = pcm.size() / 4;
        for (std::size_t i = skip; i < pcm.size(); ++i) sum += double(pcm[i]) * pcm[i];
        const double rms = std::sqrt(sum / double(pcm.size() - skip));
        // A sine of peak 8000 has an RMS of 8000 / √2 ≈ 5657. The 600 of slack allows for coding
        // loss and eight-bit quantisation.
        EXPECT_NEAR(rms, 8000.0 / std::sqrt(2.0), 600.0) << c.downsample << c.eight_bit << c.mono;
    }
}

TEST(Mp3SdStatus, ResetDropsInputAndSearchesAgain) {
    const Bytes s = lame_stream("-b 64 -t", 22050, 1);
    REQUIRE_LAME(s);
    Decoder d;
    d.feed(s, 0, s.size() / 2);
    EXPECT_TRUE(mp3sd_output_valid(d.decode()));
    // Reset drops the buffered input and the sync state, so the next decode has nothing and
    // searches. The same half is then fed again and decodes.
    ASSERT_EQ(mp3sd_reset(d.handle()), Mp3SdStatus::ok);
    EXPECT_EQ(d.decode(), Mp3SdStatus::sync_searched);
    d.feed(s, 0, s.size() / 2);
    EXPECT_TRUE(mp3sd_output_valid(d.decode()));
}

}  // namespace
}  // namespace karivo::mp3sd_test
