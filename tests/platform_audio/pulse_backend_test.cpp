// The pulse backend against a real private PulseAudio server: loopback of a tone
// through the null sink's monitor, the mixer's lines and volumes, failures when
// the server dies or a source goes away, and recovery after a restart.
#include "platform/audio/pulse/pulse_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/platform_audio/pulse_test_server.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps `count` capture buffers circulating and collects what they bring.
struct Recorder {
    // Guards samples, errors and error_at, which the handler writes and the test reads while
    // waiting on changed.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int16_t> samples;
    int errors = 0;
    // Time of the latest error notice, compared with when the server was killed or the source
    // removed.
    Clock::time_point error_at;
    // Must be set before queue() and before any notice arrives, because both hand buffers to the
    // device through it.
    WaveIn* device = nullptr;
    // storage owns the bytes and buffers holds headers pointing into them. Neither may be resized
    // while capture runs, or the device would hold stale pointers.
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<WaveBuffer> buffers;

    WaveInHandler handler() {
        return [this](WaveInNotice notice, WaveBuffer* b) {
            std::lock_guard<std::mutex> lock(mutex);
            if (notice == WaveInNotice::kError) {
                ++errors;
                error_at = Clock::now();
            } else if (b && b->bytes_recorded > 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(b->data);
                samples.insert(samples.end(), s, s + b->bytes_recorded / 2);
                device->add_buffer(b);
            }
            changed.notify_all();
        };
    }
    // storage is fully assigned before any header is taken, because each header points into
    // storage[i].
    void queue(int count, std::uint32_t bytes) {
        storage.assign(size_t(count), std::vector<std::uint8_t>(bytes));
        buffers.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            buffers[i] = WaveBuffer{storage[i].data(), bytes};
            device->add_buffer(&buffers[i]);
        }
    }
    size_t sample_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

// Returns the first exact name match or -1, so tests do not rely on line order.
int find_line(Mixer& mixer, const std::string& name) {
    int n = mixer.line_count();
    for (int i = 0; i < n; ++i)
        if (mixer.line(i).name == name) return i;
    return -1;
}

class PulseBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // backend_ is built only after start() has set PULSE_SERVER, so the backend connects to
        // the private server; without pulseaudio the whole test skips.
        if (!server_.start(&why)) GTEST_SKIP() << why;
        backend_ = make_pulse_backend();
    }
    test::PulseTestServer server_;
    std::unique_ptr<AudioBackend> backend_;
};

TEST_F(PulseBackendTest, ToneLoopsBackThroughTheSinkMonitor) {
    Mixer& mixer = backend_->mixer();
    // The sink's monitor is listed as "Wave Out Mix (" plus the sink description, and recording it
    // captures whatever is played.
    int monitor = find_line(mixer, "Wave Out Mix (NullOut)");
    ASSERT_GE(monitor, 0);
    ASSERT_TRUE(mixer.select_recording_line(monitor));
    EXPECT_EQ(mixer.selected_line(), monitor);

    const PcmFormat format{44100, 2, 16};
    Recorder rec;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    rec.device = in.get();
    ASSERT_EQ(in->open(format, rec.handler()), AudioResult::kOk);
    // Two 4096-byte buffers of 1024 stereo frames each, about 23 ms at 44100 Hz, recycled by the
    // handler.
    rec.queue(2, 4096);
    ASSERT_EQ(in->start(), AudioResult::kOk);

    // Play 1 s of 1 kHz in 1024-byte buffers, a few at a time, like the queue does.
    auto out = backend_->make_wave_out();
    std::mutex m;
    std::condition_variable cv;
    // Counts pieces written but not yet returned with kDone.
    int in_device = 0;
    ASSERT_EQ(out->open(format,
                        [&](WaveOutNotice n, WaveBuffer*) {
                            std::lock_guard<std::mutex> lock(m);
                            if (n == WaveOutNotice::kDone) --in_device;
                            cv.notify_all();
                        }),
              AudioResult::kOk);
    std::vector<std::int16_t> tone = test::make_tone(1000, 1.0, 44100, 2, 12000);
    const size_t kPieceBytes = 1024;
    // If the tone holds 44100 stereo frames, that is 176400 bytes and 172 whole pieces. The
    // integer division drops the last 272 bytes.
    const size_t pieces = tone.size() * 2 / kPieceBytes;
    // Sized up front so each header's address stays fixed while it is queued.
    std::vector<WaveBuffer> headers(pieces);
    auto t0 = Clock::now();
    for (size_t i = 0; i < pieces; ++i) {
        std::unique_lock<std::mutex> lock(m);
        // Writing waits while 18 pieces are out, 18 * 1024 = 18432 bytes or about 0.1 s at 176400
        // bytes/s. kDone notices therefore pace the writes.
        cv.wait(lock, [&] { return in_device < 18; });
        ++in_device;
        lock.unlock();
        headers[i] = WaveBuffer{reinterpret_cast<std::uint8_t*>(tone.data()) + i * kPieceBytes,
                                std::uint32_t(kPieceBytes)};
        ASSERT_EQ(out->write(&headers[i]), AudioResult::kOk);
    }
    out->close();
    double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The pause lets the monitor pass on the tail of the tone before capture closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in->close();

    // The server paces playback in real time; an idle null sink may first sit on
    // its two-second block before it takes the new stream's data.
    EXPECT_GT(wall_s, 0.85);
    EXPECT_LT(wall_s, 6.0);
    // More than 88200 values means over a second of stereo capture arrived.
    ASSERT_GT(rec.samples.size(), size_t(88200));
    int peak = 0;
    for (std::int16_t s : rec.samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 8000) << "the tone arrives at about its level";
    // Each channel's strongest frequency in 900..1100 Hz must be within 3 Hz of the 1 kHz tone.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(test::dominant_frequency(rec.samples, 44100, 2, ch, 900, 1100), 1000, 3);
}

TEST_F(PulseBackendTest, MixerListsMonitorAndSourceAndKeepsVolume) {
    Mixer& mixer = backend_->mixer();
    int n = mixer.line_count();
    ASSERT_EQ(n, 2);
    int mic = find_line(mixer, "Microphone");
    ASSERT_GE(mic, 0);
    EXPECT_GE(find_line(mixer, "Wave Out Mix (NullOut)"), 0);
    EXPECT_EQ(mixer.line(mic).channels, 2);
    int lo = -1, hi = -1;
    ASSERT_TRUE(mixer.volume_range(mic, &lo, &hi));
    EXPECT_EQ(lo, 0);
    // Volumes use the server's own scale, where 65536 is full volume.
    EXPECT_EQ(hi, 65536);
    EXPECT_EQ(mixer.volume_get(mic), 65536);
    ASSERT_TRUE(mixer.volume_set(mic, 30000));
    EXPECT_EQ(mixer.volume_get(mic), 30000);
    std::string listed;
    server_.pactl("get-source-volume nullmic", &listed);
    // pactl must list the raw 30000, so the value reaches the server unchanged.
    EXPECT_NE(listed.find("30000"), std::string::npos) << listed;
    // Values outside 0..65536 are refused and leave the stored 30000 as it was.
    EXPECT_FALSE(mixer.volume_set(mic, 65537));
    EXPECT_FALSE(mixer.volume_set(mic, -1));
    EXPECT_EQ(mixer.volume_get(mic), 30000);
    // Index n is one past the last line, so selecting it fails and its volume reads as -1.
    EXPECT_FALSE(mixer.select_recording_line(n));
    EXPECT_EQ(mixer.volume_get(n), -1);

    // Choosing a line does not change the server's default source.
    std::string before, after;
    server_.pactl("get-default-source", &before);
    ASSERT_TRUE(mixer.select_recording_line(mic));
    server_.pactl("get-default-source", &after);
    EXPECT_EQ(before, after);
    // The only output is the null sink.
    EXPECT_EQ(backend_->output_device_count(), 1);
}

// 8-bit output, a zero rate and 200 channels are each refused with kBadFormat at open.
TEST_F(PulseBackendTest, UnservableFormatIsRefused) {
    auto out = backend_->make_wave_out();
    EXPECT_EQ(out->open({44100, 2, 8}, [](WaveOutNotice, WaveBuffer*) {}), AudioResult::kBadFormat);
    auto in = backend_->make_wave_in();
    EXPECT_EQ(in->open({0, 2, 16}, [](WaveInNotice, WaveBuffer*) {}), AudioResult::kBadFormat);
    EXPECT_EQ(in->open({44100, 200, 16}, [](WaveInNotice, WaveBuffer*) {}),
              AudioResult::kBadFormat);
}

TEST_F(PulseBackendTest, CaptureReportsADeadServerAndOpensAgainAfterRestart) {
    Recorder rec;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    rec.device = in.get();
    ASSERT_EQ(in->open({44100, 2, 16}, rec.handler()), AudioResult::kOk);
    rec.queue(2, 4096);
    ASSERT_EQ(in->start(), AudioResult::kOk);
    // The null source delivers silence at the real-time pace.
    for (int i = 0; i < 200 && rec.sample_count() < 8192; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 8192 values are 4096 stereo frames, about 93 ms at 44100 Hz; the loop above waits up to 2 s.
    ASSERT_GE(rec.sample_count(), 8192u);

    auto killed_at = Clock::now();
    // SIGKILL gives the client no orderly disconnect, so the backend has to detect the broken
    // connection by itself within 2 s.
    server_.kill_now();
    {
        std::unique_lock<std::mutex> lock(rec.mutex);
        ASSERT_TRUE(
            rec.changed.wait_for(lock, std::chrono::seconds(3), [&] { return rec.errors > 0; }));
    }
    EXPECT_LT(std::chrono::duration<double>(rec.error_at - killed_at).count(), 2.0);
    // Taken after the error notice, so the check below shows that nothing more arrived up to
    // close().
    size_t after_error = rec.sample_count();
    in->close();
    // A failure produces exactly one error notice.
    EXPECT_EQ(rec.errors, 1);
    EXPECT_EQ(rec.sample_count(), after_error) << "no data after the error";

    Recorder rec2;
    auto again = backend_->make_wave_in();
    // While the server is dead, opening fails with kNoDevice and the backend counts no outputs.
    EXPECT_EQ(again->open({44100, 2, 16}, [](WaveInNotice, WaveBuffer*) {}),
              AudioResult::kNoDevice);
    EXPECT_EQ(backend_->output_device_count(), 0);
    std::string why;
    // start() reuses the same folder and socket path, so the same backend object reaches the
    // restarted server.
    ASSERT_TRUE(server_.start(&why)) << why;
    rec2.device = again.get();
    ASSERT_EQ(again->open({44100, 2, 16}, rec2.handler()), AudioResult::kOk);
    rec2.queue(2, 4096);
    again->start();
    for (int i = 0; i < 200 && rec2.sample_count() < 4096; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    again->close();
    EXPECT_GE(rec2.sample_count(), 4096u);
    // The count returns to 1, so the backend does not keep reporting the earlier failure.
    EXPECT_EQ(backend_->output_device_count(), 1);
}

TEST_F(PulseBackendTest, PlaybackReportsADeadServerWithinTwoSeconds) {
    auto out = backend_->make_wave_out();
    std::mutex m;
    std::condition_variable cv;
    int done = 0, errors = 0;
    Clock::time_point error_at;
    ASSERT_EQ(out->open({44100, 2, 16},
                        [&](WaveOutNotice n, WaveBuffer*) {
                            std::lock_guard<std::mutex> lock(m);
                            if (n == WaveOutNotice::kError) {
                                ++errors;
                                error_at = Clock::now();
                            } else {
                                ++done;
                            }
                            cv.notify_all();
                        }),
              AudioResult::kOk);
    // 10 s of audio queued: the device is far from done when the server dies.
    std::vector<std::uint8_t> data(1764000);
    // 100 buffers of 17640 bytes, 0.1 s each at 176400 bytes/s, cover the 1764000 bytes exactly.
    std::vector<WaveBuffer> buffers(100);
    for (size_t i = 0; i < buffers.size(); ++i) {
        buffers[i] = WaveBuffer{data.data() + i * 17640, 17640};
        ASSERT_EQ(out->write(&buffers[i]), AudioResult::kOk);
    }
    // The 200 ms pause lets playback start, so the kill lands mid-stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto killed_at = Clock::now();
    server_.kill_now();
    {
        std::unique_lock<std::mutex> lock(m);
        // All 100 buffers have been returned as done by the time the error notice arrives. done is
        // read under the same lock.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return errors > 0; }));
        EXPECT_EQ(done, 100) << "every queued buffer comes back";
    }
    EXPECT_LT(std::chrono::duration<double>(error_at - killed_at).count(), 2.0);
    // After the error, the device refuses writes with kDeviceError instead of queuing them.
    EXPECT_EQ(out->write(&buffers[0]), AudioResult::kDeviceError);
    out->close();

    std::string why;
    ASSERT_TRUE(server_.start(&why)) << why;
    auto again = backend_->make_wave_out();
    // A new output opens on the restarted server once the failed one is closed.
    EXPECT_EQ(again->open({44100, 2, 16}, [](WaveOutNotice, WaveBuffer*) {}), AudioResult::kOk);
    again->close();
}

TEST_F(PulseBackendTest, CaptureOfAChosenSourceFailsWhenTheSourceIsRemoved) {
    Mixer& mixer = backend_->mixer();
    int mic = find_line(mixer, "Microphone");
    ASSERT_GE(mic, 0);
    ASSERT_TRUE(mixer.select_recording_line(mic));
    Recorder rec;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    rec.device = in.get();
    // Captures the chosen source in mono at 22050 Hz.
    ASSERT_EQ(in->open({22050, 1, 16}, rec.handler()), AudioResult::kOk);
    // Two 2048-byte mono buffers of 1024 frames each, about 46 ms at 22050 Hz.
    rec.queue(2, 2048);
    ASSERT_EQ(in->start(), AudioResult::kOk);
    for (int i = 0; i < 200 && rec.sample_count() < 2048; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(rec.sample_count(), 2048u);
    auto removed_at = Clock::now();
    // Removes nullmic while capture of it is running.
    ASSERT_EQ(server_.pactl("unload-module module-null-source"), 0);
    {
        std::unique_lock<std::mutex> lock(rec.mutex);
        ASSERT_TRUE(
            rec.changed.wait_for(lock, std::chrono::seconds(3), [&] { return rec.errors > 0; }));
    }
    EXPECT_LT(std::chrono::duration<double>(rec.error_at - removed_at).count(), 2.0);
    in->close();
    // The chosen source is gone: a new capture refuses to open instead of
    // recording something else.
    auto again = backend_->make_wave_in();
    EXPECT_EQ(again->open({22050, 1, 16}, [](WaveInNotice, WaveBuffer*) {}),
              AudioResult::kNoDevice);
}

}  // namespace
}  // namespace karivo

namespace karivo {
namespace {

// Like the dead-server playback test, but only the sink module is removed while the server keeps
// running.
TEST_F(PulseBackendTest, PlaybackFailsWhenItsSinkIsRemoved) {
    std::mutex m;
    std::condition_variable cv;
    int done = 0, errors = 0;
    Clock::time_point error_at;
    std::vector<std::uint8_t> data(1764000);  // 10 s
    std::vector<WaveBuffer> buffers(100);
    auto out = backend_->make_wave_out();
    ASSERT_EQ(out->open({44100, 2, 16},
                        [&](WaveOutNotice n, WaveBuffer*) {
                            std::lock_guard<std::mutex> lock(m);
                            if (n == WaveOutNotice::kError) {
                                ++errors;
                                error_at = Clock::now();
                            } else {
                                ++done;
                            }
                            cv.notify_all();
                        }),
              AudioResult::kOk);
    for (size_t i = 0; i < buffers.size(); ++i) {
        buffers[i] = WaveBuffer{data.data() + i * 17640, 17640};
        ASSERT_EQ(out->write(&buffers[i]), AudioResult::kOk);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto removed_at = Clock::now();
    ASSERT_EQ(server_.pactl("unload-module module-null-sink"), 0);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return errors > 0; }));
        EXPECT_EQ(done, 100);
    }
    EXPECT_LT(std::chrono::duration<double>(error_at - removed_at).count(), 2.0);
    out->close();
    // With the null sink gone the server has no outputs, and the backend reports 0.
    EXPECT_EQ(backend_->output_device_count(), 0);
}

}  // namespace
}  // namespace karivo
