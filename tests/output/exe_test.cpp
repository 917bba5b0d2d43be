// Packed EXE outputs: checksum, key bytes, the enciphered header, the stub pieces of
// libplasko.so, and the output played by the player it carries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "output/exe_format.h"
#include "output/exe_reader.h"
#include "output/output_writer.h"
#include "output/plasko_binding.h"
#include "tests/output/output_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::le32_at;

// The checksum can be seeded and continued; a zero-length call returns the seed unchanged.
TEST(ExeFormat, ChecksumOfAbc) {
    const std::uint8_t abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(crc32_mpeg2(kCrc32Initial, abc, 3), 0x9B73448Cu);
    // Because an empty buffer gives 0xFFFFFFFF, kCrc32Initial is that value and no final inversion
    // is applied to the result.
    EXPECT_EQ(crc32_mpeg2(kCrc32Initial, abc, 0), 0xFFFFFFFFu);
    // Continuing a checksum over a split buffer gives the same value.
    EXPECT_EQ(crc32_mpeg2(crc32_mpeg2(kCrc32Initial, abc, 1), abc + 1, 2), 0x9B73448Cu);
}

TEST(ExeFormat, KeyBytesByPosition) {
    ExeKeys k;
    k.a = 0xA1;
    k.b = 0xB2;
    k.c = 0xC3;
    k.d = 0xD4;
    k.e = 0xE5;
    k.key_len = 100;
    // Within each cycle of key_len bytes, positions 0-15 use a, 16-31 use b, 32-47 use c, 48-63
    // use d and the rest use e. Positions repeat with period key_len, so 100 gives a, 116 gives b,
    // and 164 = 100 + 64 gives e.
    const std::pair<std::uint64_t, std::uint8_t> cases[] = {
        {0, 0xA1},  {15, 0xA1}, {16, 0xB2}, {31, 0xB2},  {32, 0xC3},  {48, 0xD4},
        {63, 0xD4}, {64, 0xE5}, {99, 0xE5}, {100, 0xA1}, {116, 0xB2}, {164, 0xE5}};
    for (const auto& [pos, key] : cases) EXPECT_EQ(exe_key_byte(k, pos), key) << "byte " << pos;
    std::uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<std::uint8_t>(i);
    // Scrambling starts at stream position 7, so data[0] is keyed as position 7 (a, giving 0 ^
    // 0xA1) and data[9] as position 16 (b).
    exe_scramble(k, 7, data, 300);
    EXPECT_EQ(data[0], 0xA1);      // position 7
    EXPECT_EQ(data[9], 9 ^ 0xB2);  // position 16
    // A second pass with the same start restores every byte, so one call both scrambles and
    // unscrambles.
    exe_scramble(k, 7, data, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(data[i], static_cast<std::uint8_t>(i));
    // Over 2000 draws, key_len always stays within 64 to 399, so the a-d regions always fit in a
    // cycle.
    for (int i = 0; i < 2000; ++i) {
        const ExeKeys d = exe_draw_keys();
        ASSERT_GE(d.key_len, 64);
        ASSERT_LE(d.key_len, 399);
    }
}

TEST(ExeFormat, HeaderFieldsAndCipher) {
    ExeHeader h;
    h.audio_bytes = 123456;
    h.duration_s = 61;
    // The aggregate order is a, b, c, d, e, key_len, so e is 0x55 and key_len is 300.
    h.keys = {0x11, 0x22, 0x33, 0x44, 0x55, 300};
    h.sample_rate = 22050;
    h.channels = 1;
    h.stub_crc = 0xCAFEBABE;
    h.audio_crc = 0x01020304;
    std::uint8_t raw[kExeHeaderBytes];
    exe_build_header(h, raw);
    const std::vector<std::uint8_t> b(raw, raw + sizeof raw);
    EXPECT_EQ(b[0], 0x16);
    EXPECT_EQ(b[1], 0x58);
    EXPECT_EQ(le32_at(b, 2), 123456u);
    EXPECT_EQ(le32_at(b, 6), 61u);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 100);
    // key_len is stored big-endian in two bytes: 300 gives 0x01 and then 0x2C.
    EXPECT_EQ(b[12], 300 >> 8);
    EXPECT_EQ(b[13], 300 & 0xFF);
    EXPECT_EQ(le32_at(b, 14), 1u);
    EXPECT_EQ(le32_at(b, 18), 0u);
    // e and a are stored side by side at 38 and 39, while b, c and d sit at 309 to 311.
    EXPECT_EQ(b[38], 0x55);
    EXPECT_EQ(b[39], 0x11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 40)),
              "Orlenda  VarnoMP3录音混音器制作");
    EXPECT_EQ(le32_at(b, 244), 500032u);
    EXPECT_EQ(le32_at(b, 248), 500032u);
    EXPECT_EQ(le32_at(b, 296), 22050u);
    EXPECT_EQ(b[308], 1);
    EXPECT_EQ(b[309], 0x22);
    EXPECT_EQ(b[310], 0x33);
    EXPECT_EQ(b[311], 0x44);
    EXPECT_EQ(le32_at(b, 312), 0xCAFEBABEu);
    EXPECT_EQ(le32_at(b, 316), 0x01020304u);

    exe_encipher_header(raw);
    // Enciphering changes the bytes, and the parser rejects the enciphered form.
    EXPECT_NE(std::vector<std::uint8_t>(raw, raw + sizeof raw), b);
    ExeHeader parsed;
    EXPECT_FALSE(exe_parse_header(raw, &parsed));
    // Deciphering gives back exactly the built bytes, so the two calls are inverses.
    exe_decipher_header(raw);
    EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + sizeof raw), b);
    ASSERT_TRUE(exe_parse_header(raw, &parsed));
    EXPECT_EQ(parsed.audio_bytes, h.audio_bytes);
    EXPECT_EQ(parsed.keys.key_len, 300);
    EXPECT_EQ(parsed.keys.e, 0x55);
    EXPECT_EQ(parsed.stub_crc, h.stub_crc);
}

// Every test of this fixture is skipped, with the binding's message, when libplasko.so can't be
// bound.
class ExeOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string message;
        if (plasko_bind(&message) != 0)
            GTEST_SKIP() << "libplasko.so is not built beside the tests: " << message;
    }
};

TEST_F(ExeOutputTest, StubPiecesFromLibrary) {
    ExeStubPieceFn get = plasko_stub_source();
    ASSERT_NE(get, nullptr);
    std::vector<std::uint8_t> buf(kExeStubPieceBytes);
    std::size_t total = 0;
    // Pieces are numbered 1 to 7 and written into a buffer of kExeStubPieceBytes. Pieces 1-6 fill
    // it, piece 7 may be shorter, and their lengths add up to kExeStubBytes.
    for (int i = 1; i <= 7; ++i) {
        const int n = get(i, buf.data());
        ASSERT_GT(n, 0);
        ASSERT_LE(n, kExeStubPieceBytes);
        if (i < 7) {
            EXPECT_EQ(n, kExeStubPieceBytes);
        }
        if (i == 1) {
            // Piece 1 begins with the ELF magic.
            EXPECT_EQ(std::memcmp(buf.data(),
                                  "\x7f"
                                  "ELF",
                                  4),
                      0);
        }
        total += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(total, static_cast<std::size_t>(kExeStubBytes));
    // Numbers outside 1-7 return -1.
    EXPECT_EQ(get(0, buf.data()), -1);
    EXPECT_EQ(get(8, buf.data()), -1);
}

// The file is the stub pieces in order, then the enciphered header, then the scrambled MP3 from
// kExeAudioStart, and it must be executable.
TEST_F(ExeOutputTest, LayoutHeaderAndScrambledFrames) {
    const std::string dir = test::fresh_dir("exeout");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 2.0, 44100, 2, 128, &fx)) GTEST_SKIP() << "lame is missing";
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kExe, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    ASSERT_EQ(test::write_fixture(&w, fx, 1), OutputStatus::kOk);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    const auto f = test::read_file(path);
    // The audio part is exactly as long as the MP3, with nothing after it.
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kExeAudioStart) + fx.bytes.size());
    // The stub is the seven pieces in order.
    std::vector<std::uint8_t> piece(kExeStubPieceBytes);
    std::size_t at = 0;
    for (int i = 1; i <= 7; ++i) {
        const int n = plasko_stub_source()(i, piece.data());
        ASSERT_EQ(std::memcmp(&f[at], piece.data(), static_cast<std::size_t>(n)), 0);
        at += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(at, static_cast<std::size_t>(kExeStubBytes));
    std::uint8_t raw[kExeHeaderBytes];
    // The header follows the stub directly, at offset kExeStubBytes.
    std::memcpy(raw, &f[at], sizeof raw);
    exe_decipher_header(raw);
    ExeHeader h;
    ASSERT_TRUE(exe_parse_header(raw, &h));
    EXPECT_EQ(h.audio_bytes, fx.bytes.size());
    // The duration is in whole seconds, rounded down. Each frame counts 4608 units (1152 samples ×
    // 4), and 176400 units make one second at 44100 Hz stereo, as the flv_timestamp_ms cases show.
    EXPECT_EQ(h.duration_s, fx.frames.size() * 4608 / 176400);
    EXPECT_EQ(h.sample_rate, 44100);
    EXPECT_EQ(h.channels, 2);
    // stub_crc covers the stub bytes only.
    EXPECT_EQ(h.stub_crc, crc32_mpeg2(kCrc32Initial, f.data(), at));
    // audio_crc is taken over the audio as stored, that is, after scrambling.
    EXPECT_EQ(h.audio_crc,
              crc32_mpeg2(kCrc32Initial, &f[kExeAudioStart], f.size() - kExeAudioStart));
    // Byte 0 of the audio with kA, byte 16 with kB, byte 64 with kE, byte key_len with kA.
    const std::uint8_t* audio = &f[kExeAudioStart];
    EXPECT_EQ(audio[0], fx.bytes[0] ^ h.keys.a);
    EXPECT_EQ(audio[16], fx.bytes[16] ^ h.keys.b);
    EXPECT_EQ(audio[64], fx.bytes[64] ^ h.keys.e);
    // Position key_len wraps around to key a.
    EXPECT_EQ(audio[h.keys.key_len], fx.bytes[static_cast<std::size_t>(h.keys.key_len)] ^ h.keys.a);

    ExeImage image;
    // Reading the image back recovers the unscrambled MP3 bytes.
    ASSERT_EQ(exe_read_image(path, &image), ExeReadResult::kOk);
    EXPECT_TRUE(image.finished);
    EXPECT_EQ(image.mp3, fx.bytes);
}

TEST_F(ExeOutputTest, StoppedBeforeAnyFrame) {
    const std::string dir = test::fresh_dir("exeempty");
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kExe, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    const std::uint8_t not_a_frame[4] = {0x00, 0x11, 0x22, 0x33};
    // Bytes that don't start with 0xFF are accepted with kOk but stored nowhere, which leaves a
    // valid file with empty audio.
    EXPECT_EQ(w.write_frames(not_a_frame, 4, 4608, 0), OutputStatus::kOk);
    ASSERT_EQ(w.finish(4608), OutputStatus::kOk);
    const auto f = test::read_file(path);
    // The file ends where the audio would begin.
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kExeAudioStart));
    std::uint8_t raw[kExeHeaderBytes];
    std::memcpy(raw, &f[kExeStubBytes], sizeof raw);
    exe_decipher_header(raw);
    ExeHeader h;
    ASSERT_TRUE(exe_parse_header(raw, &h));
    EXPECT_EQ(h.audio_bytes, 0u);
    // The checksum of empty audio is the initial value.
    EXPECT_EQ(h.audio_crc, 0xFFFFFFFFu);
    EXPECT_EQ(h.duration_s, 0u);
}

// Runs each output as a program with playback sent to a WAV file. It then checks the printed
// summary and the played samples against mpg123's decode of the same MP3.
TEST_F(ExeOutputTest, PlaysLikeTheEquivalentMp3) {
    if (!test::have_tool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    struct Case {
        int rate, channels, kbps;
        const char* shown;
    };
    // MPEG-1 stereo and MPEG-2 mono.
    for (const Case& c : {Case{44100, 2, 128, "0:01 (1 s, 44100 Hz, 2 channels)"},
                          Case{22050, 1, 32, "0:01 (1 s, 22050 Hz, 1 channel)"}}) {
        const std::string dir = test::fresh_dir("exeplay");
        test::Mp3Fixture fx;
        if (!test::make_mp3_fixture(dir, 1.5, c.rate, c.channels, c.kbps, &fx))
            GTEST_SKIP() << "lame is missing";
        OutputWriter w;
        ASSERT_EQ(w.open(test::make_spec(OutputType::kExe, dir, c.rate, c.channels)),
                  OutputStatus::kOk);
        const std::string path = w.output_path();
        ASSERT_EQ(test::write_fixture(&w, fx, 3), OutputStatus::kOk);
        const std::string played = dir + "played.wav";
        std::string out;
        // Paths are single-quoted for the shell, and stderr is merged so that both the summary and
        // any error reach out.
        const int rc = test::run_command(
            "KARIVO_AUDIO=virtual KARIVO_VIRTUAL_SPEED=0 "
            "KARIVO_VIRTUAL_OUTPUT='" +
                played + "' '" + path + "' 2>&1",
            &out);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        const auto reference = test::mpg123_pcm(fx.mp3_path);
        const auto got = test::read_pcm16(played);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(got.size(), reference.size()) << c.rate;
        EXPECT_LE(test::max_abs_diff(got, reference), 2) << c.rate;
        if (HasFailure()) test::keep_for_review(played, "failed_exe_played.wav");
    }
}

TEST(PlaskoBinding, MissingLibraryOrFunctionsAreReported) {
    // The binding is dropped first, so the bind below has to look up the library in the folder set
    // here.
    plasko_unbind();
    const std::string dir = test::fresh_dir("plaskobind");  // holds no library
    const char* old = std::getenv("KARIVO_LIB_DIR");
    const std::string saved = old ? old : "";
    setenv("KARIVO_LIB_DIR", dir.c_str(), 1);
    std::string message;
    // A folder without the library gives -1, and plasko_stub_source stays null after a failed
    // bind.
    EXPECT_EQ(plasko_bind(&message), -1);
    EXPECT_EQ(message, "load libplasko.so error");
    EXPECT_EQ(plasko_stub_source(), nullptr);
    // A library under that name that lacks the second function looked up.
    setenv("KARIVO_LIB_DIR", (test::bin_dir() + "fake-plasko/").c_str(), 1);
    // A library that loads but lacks a looked-up function gives -3; this one exports only
    // zorv_writeexedata.
    EXPECT_EQ(plasko_bind(&message), -3);
    EXPECT_EQ(message, "load proc error");
    EXPECT_EQ(plasko_stub_source(), nullptr);
    // The variable is restored or removed, and the binding dropped, so later tests bind from the
    // usual folder.
    if (old) {
        setenv("KARIVO_LIB_DIR", saved.c_str(), 1);
    } else {
        unsetenv("KARIVO_LIB_DIR");
    }
    plasko_unbind();
}

// Each damaged copy of a good output is run and must exit with code 2 and print its reason.
TEST_F(ExeOutputTest, DamagedFilesAreRefusedWithExitCode) {
    const std::string dir = test::fresh_dir("exebad");
    test::Mp3Fixture fx;
    if (!test::make_mp3_fixture(dir, 0.5, 44100, 2, 128, &fx)) GTEST_SKIP() << "lame is missing";
    OutputWriter w;
    ASSERT_EQ(w.open(test::make_spec(OutputType::kExe, dir)), OutputStatus::kOk);
    const std::string path = w.output_path();
    ASSERT_EQ(test::write_fixture(&w, fx, 1), OutputStatus::kOk);
    const auto good = test::read_file(path);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Copies the good file with bit 0x40 of one byte flipped.
    auto flipped = [&](std::size_t at) {
        auto b = good;
        b[at] ^= 0x40;
        return b;
    };
    // The cases are: a byte near the end of the audio, which breaks its checksum; byte 5 of the
    // header after the stub; 100 bytes cut off the end; and the stub alone.
    const Case cases[] = {
        {"audio byte", flipped(good.size() - 10), "audio is damaged"},
        {"header byte", flipped(kExeStubBytes + 5), "header is damaged"},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 100), "truncated"},
        {"stub only", std::vector<std::uint8_t>(good.begin(), good.begin() + kExeStubBytes),
         "too short"},
    };
    for (const Case& c : cases) {
        const std::string bad = dir + "bad.exe";
        test::write_file(bad, c.bytes);
        // Each case rewrites the same bad.exe, which must be made executable before it is run.
        chmod(bad.c_str(), 0755);
        std::string out;
        const int rc = test::run_command(
            "KARIVO_AUDIO=virtual KARIVO_VIRTUAL_SPEED=0 '" + bad + "' 2>&1", &out);
        EXPECT_EQ(rc, 2) << c.what << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
}

}  // namespace
}  // namespace karivo
