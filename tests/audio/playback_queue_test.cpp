// The playback queue: buffer cutting, the writer's wait, running and device
// failure ending it, close dropping the partial buffer, and the played stream.
#include "audio/playback_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/virtual/virtual_backend.h"
#include "platform/audio/virtual/virtual_mixer.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Clock = std::chrono::steady_clock;

// A playback device that keeps every written buffer until the test releases it,
// so the test decides when the "driver" hands buffers back.
struct HeldDevice {
    // Guards held and written. release and HeldWaveOut::write share it, but the handler is called
    // with it released.
    std::mutex mutex;
    std::deque<WaveBuffer*> held;
    // Copies are taken at write time, so when the queue later refills a returned buffer the record
    // of what was played does not change.
    std::vector<std::vector<std::uint8_t>> written;  // copies, in write order
    WaveOutHandler handler;
    bool closed = false;

    // Read under the mutex because the queue's writer thread pushes to held at the same time.
    size_t held_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }
    // The handler runs outside the lock, so whatever the queue does on kDone never runs while the
    // device mutex is held.
    void release(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            WaveBuffer* b;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // release stops early once nothing is held, so a count of size_t(-1) means "hand
                // back everything".
                if (held.empty()) return;
                b = held.front();
                held.pop_front();
            }
            handler(WaveOutNotice::kDone, b);
        }
    }
    // The error goes out first and then every held buffer comes back as done, so a writer waiting
    // for a free buffer wakes up and finds the failure.
    void fail() {
        handler(WaveOutNotice::kError, nullptr);
        release(size_t(-1));
    }
};

class HeldWaveOut : public WaveOut {
public:
    explicit HeldWaveOut(HeldDevice& d) : d_(d) {}
    // Keeps the queue's handler so that release and fail can later report to the queue through it.
    AudioResult open(const PcmFormat&, WaveOutHandler handler) override {
        d_.handler = std::move(handler);
        return AudioResult::kOk;
    }
    AudioResult write(WaveBuffer* b) override {
        std::lock_guard<std::mutex> lock(d_.mutex);
        d_.written.emplace_back(b->data, b->data + b->buffer_bytes);
        d_.held.push_back(b);
        return AudioResult::kOk;
    }
    AudioResult reset() override { return AudioResult::kOk; }
    // Hands back every held buffer before marking the device closed.
    void close() override {
        d_.release(size_t(-1));
        d_.closed = true;
    }

private:
    HeldDevice& d_;
};

class HeldBackend : public AudioBackend {
public:
    // The mixer has a single "Microphone" line. make_wave_in returns nullptr, so this backend
    // offers playback only.
    explicit HeldBackend(HeldDevice& d) : d_(d), mixer_({"Microphone"}) {}
    const char* name() const override { return "held"; }
    int output_device_count() override { return 1; }
    std::unique_ptr<WaveIn> make_wave_in() override { return nullptr; }
    std::unique_ptr<WaveOut> make_wave_out() override { return std::make_unique<HeldWaveOut>(d_); }
    Mixer& mixer() override { return mixer_; }

private:
    HeldDevice& d_;
    VirtualMixer mixer_;
};

// Byte i is (i * 13 + seed) mod 256; seed 1 gives 1, 14, 27, … so a shifted, cut or reordered
// buffer does not compare equal.
std::vector<std::uint8_t> pattern(size_t bytes, int seed) {
    std::vector<std::uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = std::uint8_t(i * 13 + seed);
    return v;
}

const PcmFormat kCd{44100, 2, 16};

TEST(PlaybackQueue, PartialBufferWaitsForTheNextWrite) {
    HeldDevice dev;
    HeldBackend backend(dev);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, &backend);
    ASSERT_EQ(queue.playback_open(kCd), 0);
    auto a = pattern(1000, 1), b = pattern(24, 2);
    // 1000 bytes stay in the partial 1024-byte buffer and nothing reaches the device; the 24 bytes
    // of the next write complete it exactly.
    EXPECT_EQ(queue.playback_write(a.data(), 1000), PlaybackWriteResult::kQueued);
    EXPECT_EQ(dev.written.size(), 0u);
    EXPECT_EQ(queue.playback_write(b.data(), 24), PlaybackWriteResult::kQueued);
    ASSERT_EQ(dev.written.size(), 1u);
    std::vector<std::uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(dev.written[0], expected);
    // One buffer is held out of the 20 the queue has by default, so 19 are free; releasing it
    // brings the count back to 20.
    EXPECT_EQ(queue.free_count(), 19);
    dev.release(1);
    EXPECT_EQ(queue.free_count(), 20);
    EXPECT_EQ(queue.playback_close(), 0);
    EXPECT_TRUE(dev.closed);
}

TEST(PlaybackQueue, WriterWaitsWithTwoFreeBuffersAndRunningClearedFreesIt) {
    HeldDevice dev;
    HeldBackend backend(dev);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, &backend);
    ASSERT_EQ(queue.playback_open(kCd), 0);
    // 18 buffers go in without waiting; the 19th leaves one free and blocks.
    auto data = pattern(18 * 1024, 3);
    // 18 × 1024 bytes fill exactly 18 buffers, and none is left partial.
    EXPECT_EQ(queue.playback_write(data.data(), int(data.size())), PlaybackWriteResult::kQueued);
    EXPECT_EQ(dev.held_count(), 18u);

    PlaybackWriteResult result = PlaybackWriteResult::kInvalid;
    Clock::time_point returned;
    std::thread writer([&] {
        auto more = pattern(4096, 4);
        // 4096 bytes would fill four buffers, but only one more reaches the device before the
        // writer blocks.
        result = queue.playback_write(more.data(), 4096);
        returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(dev.held_count(), 19u) << "the writer is blocked after one more buffer";
    auto cleared = Clock::now();
    // No buffer is ever released in this test, so clearing the flag is the only thing that can end
    // the wait.
    running = 0;
    writer.join();
    double ms = std::chrono::duration<double, std::milli>(returned - cleared).count();
    // The wait polls every 10 ms; the margin is for a loaded machine.
    EXPECT_LT(ms, 50) << "a cleared running flag ends the wait within about 10 ms";
    EXPECT_EQ(result, PlaybackWriteResult::kStopped);
    // The held buffers are handed back before close.
    dev.release(size_t(-1));
    EXPECT_EQ(queue.playback_close(), 0);
}

TEST(PlaybackQueue, ReturnedBuffersLetTheWriterGoOnInOrder) {
    HeldDevice dev;
    HeldBackend backend(dev);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, &backend);
    ASSERT_EQ(queue.playback_open(kCd), 0);
    // 60 whole buffers plus a 300-byte tail: far more than can be held at once, so the writer has
    // to wait on returned buffers many times.
    auto data = pattern(60 * 1024 + 300, 5);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_EQ(queue.playback_write(data.data(), int(data.size())),
                  PlaybackWriteResult::kQueued);
        done = true;
    });
    // Play one buffer every millisecond, like a device would.
    while (!done) {
        dev.release(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // At most 19 of the 20 buffers are ever with the device, because the writer keeps at least
        // one free.
        EXPECT_LE(dev.held_count(), 19u);
    }
    writer.join();
    dev.release(size_t(-1));
    EXPECT_EQ(queue.playback_close(), 0);
    ASSERT_EQ(dev.written.size(), 60u) << "the 300-byte tail stays in the partial buffer";
    for (size_t i = 0; i < 60; ++i)
        EXPECT_TRUE(
            std::equal(dev.written[i].begin(), dev.written[i].end(), data.begin() + i * 1024));
}

TEST(PlaybackQueue, DeviceFailureEndsABlockedWriteWithAnError) {
    HeldDevice dev;
    HeldBackend backend(dev);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, &backend);
    ASSERT_EQ(queue.playback_open(kCd), 0);
    PlaybackWriteResult result = PlaybackWriteResult::kInvalid;
    Clock::time_point returned;
    std::thread writer([&] {
        auto data = pattern(40 * 1024, 6);
        result = queue.playback_write(data.data(), int(data.size()));
        returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto failed_at = Clock::now();
    dev.fail();
    writer.join();
    EXPECT_EQ(result, PlaybackWriteResult::kDeviceError);
    double ms = std::chrono::duration<double, std::milli>(returned - failed_at).count();
    EXPECT_LT(ms, 50);
    EXPECT_TRUE(queue.device_failed());
    auto more = pattern(2048, 7);
    // The failure stays: a later write also returns kDeviceError.
    EXPECT_EQ(queue.playback_write(more.data(), 2048), PlaybackWriteResult::kDeviceError);
    EXPECT_EQ(queue.playback_close(), 0);
}

TEST(PlaybackQueue, EditorQueueWaitsWithoutARunningFlag) {
    HeldDevice dev;
    HeldBackend backend(dev);
    // Without a running flag, only buffers coming back from the device can let a blocked writer go
    // on.
    PlaybackQueue queue(&backend);
    // One buffer, or buffers of 255 bytes, are refused; 12 buffers of 256 bytes are accepted.
    EXPECT_FALSE(queue.set_buffers(1, 256));
    EXPECT_FALSE(queue.set_buffers(12, 255));
    ASSERT_TRUE(queue.set_buffers(12, 256));
    ASSERT_EQ(queue.playback_open({22050, 1, 16}), 0);
    EXPECT_FALSE(queue.set_buffers(20, 4096)) << "not while open";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        auto data = pattern(30 * 256, 8);
        queue.playback_write(data.data(), int(data.size()));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "waits for the device";
    // With 12 buffers, 11 are held while the writer waits, one short of the count, as 19 of 20 are
    // above.
    EXPECT_EQ(dev.held_count(), 11u);
    while (!done) {
        dev.release(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    // 30 × 256 bytes fill exactly 30 buffers, so nothing is left partial.
    EXPECT_EQ(dev.written.size(), 30u);
    dev.release(size_t(-1));
    queue.playback_close();
}

TEST(PlaybackQueue, BuffersHoldWholeFramesOnly) {
    HeldDevice dev;
    HeldBackend backend(dev);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, &backend);
    // 1024 is not a multiple of 12, so each buffer is cut to 1020 bytes (85 frames); 3 × 1020
    // bytes then gives exactly three buffers.
    ASSERT_EQ(queue.playback_open({44100, 6, 16}), 0);  // 12-byte frames
    auto data = pattern(3 * 1020, 12);
    EXPECT_EQ(queue.playback_write(data.data(), int(data.size())), PlaybackWriteResult::kQueued);
    ASSERT_EQ(dev.written.size(), 3u);
    for (const auto& b : dev.written) EXPECT_EQ(b.size(), 1020u);
    dev.release(size_t(-1));
    queue.playback_close();
}

class PlaybackQueueVirtualTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings from the shell or an earlier test are removed, so each test sees only the
        // variables it sets itself.
        for (const char* v :
             {"KARIVO_VIRTUAL_OUTPUT", "KARIVO_VIRTUAL_SPEED", "KARIVO_VIRTUAL_FAIL"})
            unsetenv(v);
        dir_ = test::fresh_dir("playback_queue");
        setenv("KARIVO_VIRTUAL_OUTPUT", (dir_ + "played.wav").c_str(), 1);
        backend_ = make_virtual_backend();
    }
    std::string dir_;
    std::unique_ptr<AudioBackend> backend_;
};

TEST_F(PlaybackQueueVirtualTest, PlaysEveryWholeBufferInOrderAtTheDevicePace) {
    setenv("KARIVO_VIRTUAL_SPEED", "50", 1);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend_.get());
    ASSERT_EQ(queue.playback_open(kCd), 0);
    // 2 s of audio in pieces of uneven sizes; at speed 50 that takes about 40 ms.
    auto data = pattern(2 * 176400 + 500, 9);
    auto t0 = Clock::now();
    size_t pos = 0, piece = 1;
    while (pos < data.size()) {
        size_t n = std::min(data.size() - pos, piece);
        ASSERT_EQ(queue.playback_write(data.data() + pos, int(n)), PlaybackWriteResult::kQueued);
        pos += n;
        // Piece sizes run 1, 8, 57, 400, 2801, 4599, … and stay between 1 and 5003, so most writes
        // end partway through a buffer.
        piece = piece * 7 % 5003 + 1;
    }
    queue.playback_close();
    double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Never faster than the device pace; a loaded machine may add a little.
    EXPECT_GE(wall_s, 0.95 * 2.0 / 50);
    EXPECT_LT(wall_s, 2.0 / 50 + 0.3);
    std::vector<std::uint8_t> file = test::read_file(dir_ + "played.wav");
    // 353300 / 1024 = 345 whole buffers, or 353280 bytes; the last 20 bytes stay partial.
    size_t whole = data.size() / 1024 * 1024;
    ASSERT_EQ(file.size(), 44 + whole) << "the partial last buffer is dropped at close";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + whole, file.begin() + 44));
}

TEST_F(PlaybackQueueVirtualTest, CloseRightAfterAPartialWriteDropsIt) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend_.get());
    ASSERT_EQ(queue.playback_open(kCd), 0);
    auto data = pattern(500, 10);
    EXPECT_EQ(queue.playback_write(data.data(), 500), PlaybackWriteResult::kQueued);
    EXPECT_EQ(queue.playback_close(), 0);
    // Only the 44-byte header is there: the 500 partial bytes never reached the device.
    EXPECT_EQ(test::read_file(dir_ + "played.wav").size(), 44u);
    EXPECT_EQ(queue.playback_close(), 0) << "closing a closed queue is harmless";
    EXPECT_EQ(queue.playback_write(data.data(), 500), PlaybackWriteResult::kNotOpen);
}

TEST_F(PlaybackQueueVirtualTest, OpenFailuresGiveMinusEleven) {
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend_.get());
    // An 8-bit format and a forced open failure of the output device both give -11, and the queue
    // stays closed.
    EXPECT_EQ(queue.playback_open({44100, 2, 8}), -11);
    setenv("KARIVO_VIRTUAL_FAIL", "open-out", 1);
    EXPECT_EQ(queue.playback_open(kCd), -11);
    EXPECT_FALSE(queue.is_open());
}

TEST_F(PlaybackQueueVirtualTest, DeviceFailureWhilePlayingIsSeenByTheWriter) {
    setenv("KARIVO_VIRTUAL_SPEED", "20", 1);
    // The loop is capped at 1000 writes so that it still ends if the failure never comes.
    setenv("KARIVO_VIRTUAL_FAIL", "out:0.5", 1);
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend_.get());
    ASSERT_EQ(queue.playback_open(kCd), 0);
    auto data = pattern(4096, 11);
    PlaybackWriteResult r = PlaybackWriteResult::kQueued;
    int writes = 0;
    while (r == PlaybackWriteResult::kQueued && writes < 1000) {
        r = queue.playback_write(data.data(), 4096);
        ++writes;
    }
    EXPECT_EQ(r, PlaybackWriteResult::kDeviceError);
    EXPECT_LT(writes, 50) << "0.5 s is about 22 writes of 4096 bytes";
    EXPECT_EQ(queue.playback_close(), 0);
}

}  // namespace
}  // namespace karivo
