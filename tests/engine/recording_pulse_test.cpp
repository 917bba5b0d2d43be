// A recording from a real PulseAudio server that goes away in the middle: the
// recording ends as Stop does, says so, and keeps everything captured before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/platform_audio/pulse_test_server.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Reads a little-endian WAV size field. The top byte is cast so that a byte of 0x80 or more shifts
// without overflowing int.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// Reads the size of the .wav file in home through a shell glob, or 0 while none exists. atol reads
// the first line.
long wav_size(const std::string& home) {
    std::string out;
    test::run_command("stat -c %s " + home + "*.wav 2>/dev/null", &out);
    return out.empty() ? 0 : std::atol(out.c_str());
}

TEST(RecordingPulse, ServerGoingAwayEndsTheRecordingAndKeepsTheFile) {
    test::PulseTestServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    const std::string home = test::fresh_dir("rec-pulse");
    const std::string cli = test::bin_dir() + "karivo-cli";
    int status = -1;
    std::string out;
    // The CLI runs on its own thread so the server can be killed while it records. status and out
    // are read only after join.
    std::thread recording([&] {
        status = test::run_command("'" + cli + "' --home " + home +
                                       " --audio pulse record --seconds 30 --type wav 2>" + home +
                                       "err.txt",
                                   &out);
    });
    // Wait for about half a second of audio in the file (sizes are kept current).
    for (int i = 0; i < 200 && wav_size(home) < 44 + 88200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above allows 200 × 50 ms = 10 s for 44 + 88200 bytes, which is half a second of
    // 44100 Hz stereo 16-bit audio.
    const long before_kill = wav_size(home);
    server.kill_now();
    const auto killed = std::chrono::steady_clock::now();
    recording.join();
    // The time from the kill to the CLI's exit must stay under 6 s.
    const double ended_after_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();

    ASSERT_GE(before_kill, 44 + 88200)
        << "the recording never got going: " << out << test::read_text(home + "err.txt");
    EXPECT_EQ(status, 1) << out;
    EXPECT_LT(ended_after_s, 6.0);
    const std::string err = test::read_text(home + "err.txt");
    EXPECT_NE(err.find("VarnoMP3录音混音器: 录音设备错误，录音已停止"), std::string::npos) << err;
    const std::string marker = "output: ";
    std::size_t at = out.rfind(marker);
    ASSERT_NE(at, std::string::npos) << out;
    std::string path = out.substr(at + marker.size());
    while (!path.empty() && path.back() == '\n') path.pop_back();
    auto file = test::read_file(path);
    // The file may grow after its size was read but never shrink, and both header sizes must match
    // its final length.
    ASSERT_GE(file.size(), static_cast<std::size_t>(before_kill));
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, 40), file.size() - 44);
    EXPECT_NE(out.find("录音结束 文件保存在" + path), std::string::npos);
}

}  // namespace
}  // namespace karivo
