// FLV outputs: audio tags of the temporary file, the metadata injection with AMF0
// properties, key-frame index and "onLastSecond" for files with video, and outside tools
// reading the final file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>

#include "output/flv_inject.h"
#include "output/flv_writer.h"
#include "output/output_writer.h"
#include "tests/output/output_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::be24_at;
using test::be32_at;

// One FLV tag: where it starts, its type byte, its 24-bit data size and its timestamp in ms.
struct Tag {
    std::size_t offset;
    int type;
    std::uint32_t data_size;
    std::uint32_t ms;
};

// The tags of an FLV file, each with its trailing size checked.
std::vector<Tag> read_tags(const std::vector<std::uint8_t>& f) {
    std::vector<Tag> tags;
    // The first tag follows the header, whose length is stored at offset 5 (9), and a 4-byte
    // previous-tag size: 9 + 4 = 13.
    std::size_t at = be32_at(f, 5) + 4;
    // Stops when fewer than 11 bytes remain or when a tag would run past the end; a cut-off tag is
    // left out without a failure.
    while (at + 11 <= f.size()) {
        // The timestamp's low 24 bits are at +4, and its high byte is at +7.
        Tag t{at, f[at], be24_at(f, at + 1), be24_at(f, at + 4) | (f[at + 7] << 24)};
        if (at + 11 + t.data_size + 4 > f.size()) break;
        // The size after each tag must be 11 + data size, for example 18 for a tag with 7 data
        // bytes.
        EXPECT_EQ(be32_at(f, at + 11 + t.data_size), 11 + t.data_size) << "tag at " << at;
        tags.push_back(t);
        at += 11 + t.data_size + 4;
    }
    return tags;
}

// AMF0 values of a script tag, flattened: "keyframes.times" and so on.
struct Amf {
    // Values are keyed by path: members of an object get the parent's key and a dot, as in
    // keyframes.times.
    std::map<std::string, double> numbers;
    std::map<std::string, bool> booleans;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::vector<double>> arrays;
    std::vector<std::string> order;  // top-level property names in order
    // The count stored in the ECMA array header, compared against the names actually found.
    std::uint32_t ecma_count = 0;
    std::string name;
};

class AmfReader {
public:
    // Walks script-tag data from at up to end. It holds a reference, so the vector must outlive
    // the reader.
    AmfReader(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end)
        : b_(b), at_(at), end_(end) {}
    // Script data must be a string marker (2) with the name, then an ECMA array marker (8) with a
    // 4-byte count, then properties up to the end marker. The reader must stop exactly at the
    // tag's end.
    Amf read_script() {
        Amf a;
        EXPECT_EQ(b_[at_++], 2);
        a.name = key();
        EXPECT_EQ(b_[at_++], 8);
        a.ecma_count = be32_at(b_, at_);
        at_ += 4;
        properties("", &a, true);
        EXPECT_EQ(at_, end_);
        return a;
    }

private:
    // Reads a 16-bit big-endian length and then that many bytes; it is also used for string
    // values.
    std::string key() {
        const std::size_t n = (b_[at_] << 8) | b_[at_ + 1];
        std::string s(b_.begin() + static_cast<long>(at_ + 2),
                      b_.begin() + static_cast<long>(at_ + 2 + n));
        at_ += 2 + n;
        return s;
    }
    // Reassembles 8 big-endian bytes into an integer and copies it bit for bit into a double.
    double number() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | b_[at_ + i];
        at_ += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // Reads name-value pairs until the end marker 00 00 09 or until fewer than 3 bytes remain.
    // Markers 0, 1, 2, 3 and 10 are handled; any other fails the test and stops the walk.
    void properties(const std::string& prefix, Amf* a, bool top) {
        while (at_ + 3 <= end_) {
            if (b_[at_] == 0 && b_[at_ + 1] == 0 && b_[at_ + 2] == 9) {
                at_ += 3;
                return;
            }
            const std::string k = prefix + key();
            // Only the outermost call records names, so "keyframes" appears in order but its
            // members do not.
            if (top) a->order.push_back(k);
            const int marker = b_[at_++];
            if (marker == 0) {
                a->numbers[k] = number();
            } else if (marker == 1) {
                a->booleans[k] = b_[at_++] != 0;
            } else if (marker == 2) {
                a->strings[k] = key();
            } else if (marker == 3) {
                // Objects recurse with the key and a dot as prefix, and return after their own end
                // marker.
                properties(k + ".", a, false);
            } else if (marker == 10) {
                // A strict array is a 4-byte count followed by that many values, each of which
                // must be a number (marker 0).
                const std::uint32_t n = be32_at(b_, at_);
                at_ += 4;
                for (std::uint32_t i = 0; i < n; ++i) {
                    EXPECT_EQ(b_[at_++], 0);
                    a->arrays[k].push_back(number());
                }
            } else {
                ADD_FAILURE() << "unexpected AMF marker " << marker;
                return;
            }
        }
    }
    const std::vector<std::uint8_t>& b_;
    std::size_t at_;
    std::size_t end_;
};

Amf script_of(const std::vector<std::uint8_t>& f, const Tag& t) {
    // Tag data starts after the 11-byte tag header.
    return AmfReader(f, t.offset + 11, t.offset + 11 + t.data_size).read_script();
}

TEST(FlvWriter, FlagsAndTimestamps) {
    struct Case {
        int rate, channels, flags;
    };
    // In the flag byte, the high nibble 2 marks MP3. Bits 2-3 hold the rate code: 3 for 44100, 2
    // for 22050, 1 for 11025, and 0 for both 48000 and 8000. Bit 1 is set for 16-bit and bit 0 for
    // stereo, so 0x2F is 2, 3, 1, 1.
    for (const Case& c : {Case{44100, 2, 0x2F}, Case{48000, 2, 0x23}, Case{22050, 2, 0x2B},
                          Case{11025, 1, 0x26}, Case{44100, 1, 0x2E}, Case{8000, 1, 0x22}})
        EXPECT_EQ(flv_audio_flags(c.channels, c.rate), c.flags) << c.rate << "/" << c.channels;
    EXPECT_EQ(flv_timestamp_ms(0, 2, 44100), 0u);
    // Positions are in units where 176400 make one second at 44100 Hz stereo, 4 units per sample
    // frame: 176400 × 1000 / (2 × 2 × 44100) = 1000 ms.
    EXPECT_EQ(flv_timestamp_ms(176400, 2, 44100), 1000u);
    EXPECT_EQ(flv_timestamp_ms(176400ull * 600, 2, 44100), 600000u);
    // Ten hours of 48000 Hz stereo: the product needs more than 32 bits.
    EXPECT_EQ(flv_timestamp_ms(192000ull * 36000, 2, 48000), 36000000u);
}

TEST(FlvWriter, TemporaryFileTags) {
    const std::string path = test::fresh_dir("flvtmp") + "t.dat";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FlvWriter w;
    ASSERT_TRUE(flv_write_header(&w, fd, 2, 44100));
    const std::uint8_t frame[6] = {0xFF, 0xFB, 0x90, 0x64, 1, 2};
    const std::uint8_t junk[3] = {0x00, 1, 2};
    EXPECT_EQ(flv_write_audio(&w, frame, 6, 0), FlvWriteResult::kWritten);
    // Data that doesn't start with 0xFF, and empty data, are skipped rather than written.
    EXPECT_EQ(flv_write_audio(&w, junk, 3, 4608), FlvWriteResult::kSkipped);
    EXPECT_EQ(flv_write_audio(&w, frame, 0, 4608), FlvWriteResult::kSkipped);
    // The last argument is the stream position, so 176400 becomes 1000 ms.
    EXPECT_EQ(flv_write_audio(&w, frame, 4, 176400), FlvWriteResult::kWritten);
    ASSERT_TRUE(flv_write_trailer(&w));
    ::close(fd);
    const auto f = test::read_file(path);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 3), "FLV");
    // Version 1 and flags 4 (audio only), followed by a header length of 9 and a zero first
    // previous-tag size.
    EXPECT_EQ(f[3], 1);
    EXPECT_EQ(f[4], 4);
    EXPECT_EQ(be32_at(f, 5), 9u);
    EXPECT_EQ(be32_at(f, 9), 0u);
    const auto tags = read_tags(f);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].type, 8);
    // The data size is the frame plus one flag byte: 6 + 1 = 7, and later 4 + 1 = 5.
    EXPECT_EQ(tags[0].data_size, 7u);
    EXPECT_EQ(tags[0].ms, 0u);
    EXPECT_EQ(f[tags[0].offset + 11], 0x2F);
    EXPECT_EQ(tags[1].ms, 1000u);
    EXPECT_EQ(tags[1].data_size, 5u);
    // The trailer adds nothing after the last tag.
    EXPECT_EQ(tags[1].offset + 11 + 5 + 4, f.size());
}

TEST(FlvInject, RefusesInputsItCannotUse) {
    const std::string dir = test::fresh_dir("flvbad");
    // The refused cases are a missing input, data without the FLV signature, an empty file, and an
    // output folder that doesn't exist.
    EXPECT_EQ(flv_inject_metadata((dir + "missing.dat").c_str(), (dir + "o.flv").c_str()),
              kFlvInjectCannotExamine);
    test::write_file(dir + "notflv.dat", std::vector<std::uint8_t>(64, 'x'));
    EXPECT_EQ(flv_inject_metadata((dir + "notflv.dat").c_str(), (dir + "o.flv").c_str()),
              kFlvInjectNotFlv);
    // A refused input leaves no output content.
    EXPECT_TRUE(test::read_file(dir + "o.flv").empty());
    test::write_file(dir + "empty.dat", {});
    EXPECT_EQ(flv_inject_metadata((dir + "empty.dat").c_str(), (dir + "o2.flv").c_str()),
              kFlvInjectEmpty);
    // A bare 13-byte header with no tags gets as far as creating the output, so only the missing
    // folder makes it fail.
    test::write_file(dir + "ok.dat", {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0});
    EXPECT_EQ(flv_inject_metadata((dir + "ok.dat").c_str(), (dir + "nodir/o.flv").c_str()),
              kFlvInjectCannotCreate);
}

// Writes an FLV output of the fixture and returns the final file's path.
std::string write_flv(const test::Mp3Fixture& fx, const std::string& dir, int rate, int channels) {
    // The writer records into a temporary file and injects the metadata into the final one; the
    // temporary file must be gone afterwards.
    OutputWriter w;
    EXPECT_EQ(w.open(test::make_spec(OutputType::kFlv, dir, rate, channels)), OutputStatus::kOk);
    const std::string path = w.output_path();
    const std::string temp = w.temp_path();
    EXPECT_EQ(test::write_fixture(&w, fx, 1), OutputStatus::kOk);
    EXPECT_TRUE(test::read_file(temp).empty()) << "the temporary file is removed";
    return path;
}

TEST(FlvOutput, AudioOnlyMetadataAndEveryTagKept) {
    if (!test::have_tool("ffprobe") || !test::have_tool("mpg123"))
        GTEST_SKIP() << "ffmpeg or mpg123 is not installed";
    const std::string dir = test::fresh_dir("flvout");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 2.0, 44100, 2, 128, &fx)) GTEST_SKIP() << "lame is missing";
    const std::string path = write_flv(fx, dir, 44100, 2);
    const auto f = test::read_file(path);
    ASSERT_GT(f.size(), 13u);
    EXPECT_EQ(f[4], 4);
    const auto tags = read_tags(f);
    ASSERT_GE(tags.size(), 2u);
    // Every encoder call's tag arrives in the final file, the last one included.
    const std::size_t calls = fx.frames.size();  // one frame per call
    // One metadata tag plus one audio tag per frame.
    ASSERT_EQ(tags.size(), 1 + calls);
    EXPECT_EQ(tags.back().offset + 11 + tags.back().data_size + 4, f.size());
    for (std::size_t i = 1; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].type, 8);
        EXPECT_EQ(f[tags[i].offset + 11], 0x2F);
        // Tag i starts after i - 1 frames of 4608 units, so ms = (i - 1) × 4608 × 1000 / (4 ×
        // 44100), rounded down. The second audio tag gets 2304000 / 88200 = 26 ms.
        EXPECT_EQ(tags[i].ms, (i - 1) * 4608 * 500 / (2 * 44100));
    }
    const Amf meta = script_of(f, tags[0]);
    EXPECT_EQ(meta.name, "onMetaData");
    const std::vector<std::string> expected = {
        "metadatacreator", "hasKeyframes",  "hasVideo",        "hasAudio",
        "hasMetadata",     "canSeekToEnd",  "duration",        "datasize",
        "audiosize",       "audiocodecid",  "audiosamplerate", "audiosamplesize",
        "stereo",          "audiodatarate", "filesize",        "lasttimestamp"};
    // Audio-only files carry these 16 names in this order, and the array count matches them.
    EXPECT_EQ(meta.order, expected);
    EXPECT_EQ(meta.ecma_count, 16u);
    EXPECT_FALSE(meta.booleans.at("hasKeyframes"));
    EXPECT_FALSE(meta.booleans.at("hasVideo"));
    EXPECT_TRUE(meta.booleans.at("hasAudio"));
    EXPECT_TRUE(meta.booleans.at("hasMetadata"));
    EXPECT_FALSE(meta.booleans.at("canSeekToEnd"));
    EXPECT_TRUE(meta.booleans.at("stereo"));
    EXPECT_EQ(meta.numbers.at("audiocodecid"), 2);
    EXPECT_EQ(meta.numbers.at("audiosamplerate"), 44100);
    EXPECT_EQ(meta.numbers.at("audiosamplesize"), 16);
    EXPECT_EQ(meta.numbers.at("filesize"), static_cast<double>(f.size()));
    // Duration and lasttimestamp are both the last tag's start in seconds, not its end.
    EXPECT_DOUBLE_EQ(meta.numbers.at("duration"), tags.back().ms * 0.001);
    EXPECT_DOUBLE_EQ(meta.numbers.at("lasttimestamp"), tags.back().ms * 0.001);
    // audiosize counts each audio tag's 11-byte header and its data. datasize also counts the
    // 4-byte trailing size of each tag. audiodatarate is data bits / 1024 over the duration.
    double audio_size = 0, audio_data = 0;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        audio_size += 11 + tags[i].data_size;
        audio_data += tags[i].data_size;
    }
    EXPECT_EQ(meta.numbers.at("audiosize"), audio_size);
    EXPECT_EQ(meta.numbers.at("datasize"), audio_size + 4 * calls);
    EXPECT_NEAR(meta.numbers.at("audiodatarate"),
                audio_data * 8 / 1024 / meta.numbers.at("duration"), 1e-9);

    EXPECT_EQ(test::ffprobe_value(path, "stream=codec_name"), "mp3");
    const double frame_s = 1152.0 / 44100;
    const double expected_s = static_cast<double>(fx.frames.size()) * frame_s;
    const std::string duration = test::ffprobe_value(path, "format=duration");
    ASSERT_FALSE(duration.empty());
    // The stated duration is the last tag's start: one frame short of the end.
    EXPECT_NEAR(std::stod(duration), expected_s, frame_s + 0.001);
    const auto reference = test::mpg123_pcm(fx.mp3_path);
    const auto decoded = test::ffmpeg_pcm(path);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(decoded.size(), reference.size());
    EXPECT_LE(test::max_abs_diff(decoded, reference), 2);
    if (HasFailure()) {
        test::keep_for_review(path, "failed_output.flv");
        test::keep_for_review(path + ".ffmpeg.raw", "failed_output_flv_decoded.raw");
    }
}

TEST(FlvOutput, FailedInjectionKeepsTheRecordingUnderItsName) {
    const std::string dir = test::fresh_dir("flvkeep");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 0.5, 44100, 2, 128, &fx)) GTEST_SKIP() << "lame is missing";
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kFlv, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    // The final file cannot be created: its name leads into a folder that does not exist.
    ASSERT_EQ(symlink("/nonexistent-karivo/out.flv", path.c_str()), 0);
    // The writer reports the failure, but the temporary recording ends up under the output name
    // with all its audio tags and no metadata.
    EXPECT_EQ(test::write_fixture(&w, fx, 1), OutputStatus::kWriteFailed);
    // The temporary name no longer exists.
    EXPECT_NE(access(w.temp_path().c_str(), F_OK), 0);
    const auto f = test::read_file(path);
    const auto tags = read_tags(f);
    ASSERT_EQ(tags.size(), fx.frames.size());  // every audio tag, no metadata
    EXPECT_EQ(tags.front().type, 8);
    EXPECT_EQ(tags.back().offset + 11 + tags.back().data_size + 4, f.size());
}

TEST(FlvOutput, RateCodeOf22050ReadsAs22000) {
    const std::string dir = test::fresh_dir("flv22");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 0.5, 22050, 1, 32, &fx)) GTEST_SKIP() << "lame is missing";
    const auto f = test::read_file(write_flv(fx, dir, 22050, 1));
    const auto tags = read_tags(f);
    ASSERT_GE(tags.size(), 2u);
    // 22050 Hz uses rate code 2, so the flags are 0x2A for 16-bit mono, and the metadata gives
    // that code's rate of 22000 rather than 22050.
    EXPECT_EQ(f[tags[1].offset + 11], 0x2A);
    const Amf meta = script_of(f, tags[0]);
    EXPECT_EQ(meta.numbers.at("audiosamplerate"), 22000);
    EXPECT_FALSE(meta.booleans.at("stereo"));
}

// A hand-made FLV with VP6 video (key frames every 2 s) and audio, as other programs write.
std::vector<std::uint8_t> make_video_flv(int* video_tags) {
    // Header flags 5 mark both audio and video.
    std::vector<std::uint8_t> f = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
    // Appends an 11-byte header (type, 24-bit big-endian size, 24-bit timestamp low bits then its
    // high byte, zero stream id), then the data, then the trailing size 11 + n.
    auto tag = [&f](int type, std::uint32_t ms, const std::vector<std::uint8_t>& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        f.insert(f.end(),
                 {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
                  static_cast<std::uint8_t>(ms >> 16), static_cast<std::uint8_t>(ms >> 8),
                  static_cast<std::uint8_t>(ms), static_cast<std::uint8_t>(ms >> 24), 0, 0, 0});
        f.insert(f.end(), data.begin(), data.end());
        const std::uint32_t prev = 11 + n;
        f.insert(f.end(),
                 {static_cast<std::uint8_t>(prev >> 24), static_cast<std::uint8_t>(prev >> 16),
                  static_cast<std::uint8_t>(prev >> 8), static_cast<std::uint8_t>(prev)});
    };
    *video_tags = 0;
    // Steps of 500 ms from 0 to 4000 make nine groups, with key frames at 0, 2000 and 4000.
    for (std::uint32_t ms = 0; ms <= 4000; ms += 500) {
        // In the video flag byte, the high nibble is the frame type (1 key, 2 not) and the low
        // nibble is the codec, 4.
        const bool key = ms % 2000 == 0;
        // Frame type and codec 4 (VP6), then the size bytes: 20 × 16 − 0 wide, 15 × 16 − 0 high.
        tag(9, ms, {static_cast<std::uint8_t>(key ? 0x14 : 0x24), 0x00, 0, 0, 15, 20, 7, 7, 7});
        ++*video_tags;
        tag(8, ms, {0x2F, 0xFF, 0xFB, 1, 2, 3});
        tag(18, ms, {2, 0, 3, 'a', 'b', 'c'});  // another script tag: dropped
    }
    return f;
}

// For codec-2 video, width and height come from the picture header after the flags byte: either
// from a fixed size code or from explicit 8-bit or 16-bit fields.
TEST(FlvInject, PictureSizeOfSorensonVideo) {
    const std::string dir = test::fresh_dir("flvh263");
    struct Case {
        std::vector<std::uint8_t> header;  // the bytes behind the flags byte
        double width, height;
    };
    // Start code 17 bits, version 5, reference 8, then the 3-bit size code.
    const Case cases[] = {
        {{0x00, 0x00, 0x80, 0x02, 0x80, 0x00}, 320, 240},                    // code 5
        {{0x00, 0x00, 0x80, 0x02, 0x00, 0x00}, 128, 96},                     // code 4
        {{0x00, 0x00, 0x80, 0x00, 0x0F, 0x86, 0x00}, 31, 12},                // 8-bit fields
        {{0x00, 0x00, 0x80, 0x00, 0x80, 0xA0, 0x00, 0x78, 0x00}, 320, 240},  // 16-bit fields
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> f = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
        // 0x12 marks a key frame with codec 2.
        std::vector<std::uint8_t> data = {0x12};
        data.insert(data.end(), c.header.begin(), c.header.end());
        const auto n = static_cast<std::uint8_t>(data.size());
        // The data is at most 10 bytes, so only the low size byte is set; the header flags 1 mark
        // video only.
        f.insert(f.end(), {9, 0, 0, n, 0, 0, 0, 0, 0, 0, 0});
        f.insert(f.end(), data.begin(), data.end());
        f.insert(f.end(), {0, 0, 0, static_cast<std::uint8_t>(11 + n)});
        test::write_file(dir + "h.flv", f);
        // Both files are rewritten for each case.
        ASSERT_EQ(flv_inject_metadata((dir + "h.flv").c_str(), (dir + "o.flv").c_str()),
                  kFlvInjectOk);
        const auto out = test::read_file(dir + "o.flv");
        const Amf meta = script_of(out, read_tags(out)[0]);
        EXPECT_EQ(meta.numbers.at("videocodecid"), 2);
        EXPECT_EQ(meta.numbers.at("width"), c.width);
        EXPECT_EQ(meta.numbers.at("height"), c.height);
        // Without any audio tag, hasAudio is false.
        EXPECT_FALSE(meta.booleans.at("hasAudio"));
    }
}

TEST(FlvInject, VideoFileGetsKeyFrameIndexAndLastSecond) {
    const std::string dir = test::fresh_dir("flvvideo");
    int video_tags = 0;
    test::write_file(dir + "in.flv", make_video_flv(&video_tags));
    ASSERT_EQ(flv_inject_metadata((dir + "in.flv").c_str(), (dir + "out.flv").c_str()),
              kFlvInjectOk);
    const auto f = test::read_file(dir + "out.flv");
    // The audio-and-video flags, 5, are kept.
    EXPECT_EQ(f[4], 5);
    const auto tags = read_tags(f);
    // Metadata, 9 video and 9 audio tags, and "onLastSecond".
    ASSERT_EQ(tags.size(), 1u + 18u + 1u);
    const Amf meta = script_of(f, tags[0]);
    EXPECT_TRUE(meta.booleans.at("hasKeyframes"));
    EXPECT_TRUE(meta.booleans.at("hasVideo"));
    EXPECT_TRUE(meta.booleans.at("canSeekToEnd"));
    EXPECT_EQ(meta.numbers.at("videocodecid"), 4);
    EXPECT_EQ(meta.numbers.at("width"), 320);
    EXPECT_EQ(meta.numbers.at("height"), 240);
    // Nine video tags over the 4 s up to the last one give 9 / 4 = 2.25 frames a second.
    EXPECT_DOUBLE_EQ(meta.numbers.at("framerate"), 9 / 4.0);
    EXPECT_DOUBLE_EQ(meta.numbers.at("lastkeyframetimestamp"), 4.0);
    EXPECT_EQ(meta.numbers.at("filesize"), static_cast<double>(f.size()));
    // The ECMA count equals the number of top-level names, and the keyframes object comes last.
    EXPECT_EQ(meta.ecma_count, meta.order.size());
    EXPECT_EQ(meta.order.back(), "keyframes");
    const auto& positions = meta.arrays.at("keyframes.filepositions");
    const auto& times = meta.arrays.at("keyframes.times");
    ASSERT_EQ(positions.size(), 3u);
    ASSERT_EQ(times, (std::vector<double>{0.0, 2.0, 4.0}));
    // Each position must point at a key video tag (flag 0x14) in the output file whose timestamp
    // is the listed time × 1000, so positions are counted after the metadata was inserted.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto at = static_cast<std::size_t>(positions[i]);
        ASSERT_LT(at, f.size());
        EXPECT_EQ(f[at], 9) << "key frame " << i;
        EXPECT_EQ(f[at + 11], 0x14);
        EXPECT_EQ(be24_at(f, at + 4), static_cast<std::uint32_t>(times[i] * 1000));
    }
    EXPECT_EQ(meta.numbers.at("lastkeyframelocation"), positions.back());
    // "onLastSecond" follows the first video tag later than one second before the last.
    std::size_t last_second = 0;
    for (std::size_t i = 1; i < tags.size(); ++i)
        if (tags[i].type == 18) last_second = i;
    // An index above 1 ensures the tag before it is not the metadata tag.
    ASSERT_GT(last_second, 1u);
    EXPECT_EQ(tags[last_second - 1].type, 9);
    EXPECT_EQ(tags[last_second - 1].ms, 3500u);
    EXPECT_EQ(tags[last_second].ms, 3500u);
    const Amf last = script_of(f, tags[last_second]);
    EXPECT_EQ(last.name, "onLastSecond");
    // onLastSecond carries an empty array.
    EXPECT_EQ(last.ecma_count, 0u);
}

}  // namespace
}  // namespace karivo
