// Input lines on a private PulseAudio server (null sink and a null source called
// "Microphone"): shown names, volumes checked with pactl, and the selected line is
// the one a capture records (a tone played into the sink by paplay is heard through
// the monitor line and not through the microphone line).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/input_lines.h"
#include "platform/audio/audio_backend.h"
#include "tests/platform_audio/pulse_test_server.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// Shown names the test looks up in the loaded table; both must be present or the test stops.
constexpr const char* kMicrophone = "话筒录音";
constexpr const char* kPlaybackMix = "混音录音[播放器播放声音抓起]";

// Linear search that returns the mixer source index of the first entry whose shown name matches
// exactly, or -1 when none does.
int find_source(const InputSourceTable& table, const std::string& name) {
    for (const InputSource& s : table.entries)
        if (s.name == name) return s.source;
    return -1;
}

// Records about `seconds` from the line the mixer routes captures to.
std::vector<std::int16_t> record(AudioBackend& backend, double seconds) {
    // The callback runs on the capture side: each filled buffer is appended under the mutex and
    // handed straight back with add_buffer, so the four buffers keep circulating.
    std::unique_ptr<WaveIn> in = backend.make_wave_in();
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    const PcmFormat format{44100, 2, 16};
    EXPECT_EQ(in->open(format,
                       [&](WaveInNotice notice, WaveBuffer* b) {
                           // Other notices, null buffers and empty buffers are ignored and are not
                           // queued again.
                           if (notice != WaveInNotice::kData || !b || b->bytes_recorded == 0)
                               return;
                           std::lock_guard<std::mutex> lock(mutex);
                           const auto* s = reinterpret_cast<const std::int16_t*>(b->data);
                           samples.insert(samples.end(), s, s + b->bytes_recorded / 2);
                           in->add_buffer(b);
                       }),
              AudioResult::kOk);
    // Four 4096-byte buffers are queued before start; the storage and WaveBuffer headers are
    // locals, and close runs before the function returns.
    std::vector<std::vector<std::uint8_t>> storage(4, std::vector<std::uint8_t>(4096));
    std::vector<WaveBuffer> buffers(4);
    for (int i = 0; i < 4; ++i) {
        buffers[i] = WaveBuffer{storage[i].data(), 4096};
        in->add_buffer(&buffers[i]);
    }
    in->start();
    // Counts interleaved values, not frames: 1.0 s gives 1.0 × 44100 × 2 = 88200 values.
    const std::size_t wanted = static_cast<std::size_t>(seconds * 44100 * 2);
    // Polls every 10 ms for at most 400 rounds, about 4 s, then returns whatever arrived; the
    // test's size checks catch a short recording.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (samples.size() >= wanted) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closing before the final lock means the copy-out happens after capture has been stopped.
    in->close();
    std::lock_guard<std::mutex> lock(mutex);
    return samples;
}

// Largest absolute sample; widening to int first lets -32768 give 32768.
int peak(const std::vector<std::int16_t>& s) {
    int p = 0;
    for (std::int16_t v : s) p = std::max(p, std::abs(int(v)));
    return p;
}

TEST(InputLinesPulse, NamesVolumesAndTheRecordedLine) {
    test::PulseTestServer server;
    std::string why;
    // Without a private server the test is skipped with the server's reason rather than failed.
    if (!server.start(&why)) GTEST_SKIP() << why;
    if (!test::have_tool("paplay")) GTEST_SKIP() << "paplay is not installed";
    ASSERT_TRUE(audio_backend_select("pulse"));
    AudioBackend* backend = audio_backend();
    ASSERT_NE(backend, nullptr) << "the pulse backend does not answer its own server";

    InputSourceTable table;
    ASSERT_TRUE(input_sources_load(&table));
    const int mic = find_source(table, kMicrophone);
    const int mix = find_source(table, kPlaybackMix);
    ASSERT_GE(mic, 0);
    ASSERT_GE(mix, 0);

    {
        InputLine line(mic);
        ASSERT_TRUE(line.usable());
        EXPECT_EQ(line.volume_min(), 0);
        EXPECT_EQ(line.volume_max(), 65536);
        line.volume_set(30000);
        EXPECT_EQ(line.volume_get(), 30000);
        std::string out;
        // pactl reads the volume back from the server side; the raw value 30000 must appear in its
        // output.
        ASSERT_EQ(server.pactl("get-source-volume nullmic", &out), 0);
        EXPECT_NE(out.find("30000"), std::string::npos) << out;
        // A value one above the maximum is ignored, not clamped: the volume stays at 30000.
        line.volume_set(line.volume_max() + 1);
        EXPECT_EQ(line.volume_get(), 30000);
    }

    // A tone plays into the sink while each line is recorded in turn.
    const std::string tone = test::fresh_dir("tone") + "tone.wav";
    test::write_wav(tone, test::make_tone(1000.0, 6.0, 44100, 2), 44100, 2);
    std::string pid;
    // paplay runs in the background and `echo $!` hands back its process id so it can be killed
    // after recording.
    ASSERT_EQ(
        test::run_command("paplay --device=nullout '" + tone + "' >/dev/null 2>&1 & echo $!", &pid),
        0);
    // The pause lets playback reach the sink before the first recording starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A temporary InputLine selects the line; the mixer's selected line must follow at once.
    InputLine(mix).make_recording_source();
    EXPECT_EQ(backend->mixer().selected_line(), mix);
    const std::vector<std::int16_t> heard = record(*backend, 1.0);
    InputLine(mic).make_recording_source();
    EXPECT_EQ(backend->mixer().selected_line(), mic);
    const std::vector<std::int16_t> quiet = record(*backend, 0.5);
    // The id from echo ends in a newline, which is stripped before it goes into the kill command.
    pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
    test::run_command("kill " + pid + " 2>/dev/null");

    // The minimums sit well under the 88200 and 44100 values asked for, so a capture that started
    // late still passes.
    ASSERT_GT(heard.size(), 20000u);
    EXPECT_GT(peak(heard), 3000);
    // The tone played was 1000 Hz; the monitor recording must peak within 5 Hz of it.
    EXPECT_NEAR(test::dominant_frequency(heard, 44100, 2, 0, 200, 4000), 1000.0, 5.0);
    ASSERT_GT(quiet.size(), 10000u);
    EXPECT_LT(peak(quiet), 100);  // the null microphone is silent
    // Puts the virtual backend back so later tests do not run on the pulse backend.
    audio_backend_select("virtual");
}

}  // namespace
}  // namespace karivo
