// The capture device on the virtual backend: block sizes, routing by operation,
// the flags it honours, the noise filter, pacing and device failure.
#include "audio/capture_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/tessup/tessup.h"
#include "platform/audio/virtual/virtual_backend.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Clock = std::chrono::steady_clock;

// The cases follow one rule. Take the bytes for a tenth of a second, rate × channels × 2 / 10, and
// round down to a multiple of 512. Anything above 8192 becomes 4096, and zero becomes 1024. For
// example, 8000 Hz mono gives 1600 bytes, rounded down to 1536.
TEST(CaptureBlockBytes, FollowsTheTenthOfASecondRule) {
    struct Case {
        int rate, channels, bytes;
    } cases[] = {
        {44100, 2, 4096},  // 17640 > 8192 -> 4096
        {22050, 2, 4096},  // 8820 -> 8704 > 8192 -> 4096
        {11025, 1, 2048},  // 2205 -> 2048
        {8000, 1, 1536},   // 1600 -> 1536
        {16000, 2, 6144},  // 6400 -> 6144
        {20480, 2, 8192},  // exactly 8192 stays
        {8000, 2, 3072},   // 3200 -> 3072
        {2000, 1, 1024},   // 400 -> 0 -> 1024
        {48000, 1, 4096},  // 9600 -> 9216 > 8192 -> 4096
        {32000, 1, 6144},  // 6400 -> 6144
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture_block_bytes(c.rate, c.channels), c.bytes)
            << c.rate << " Hz, " << c.channels << " channels";
}

// Blocks arrive on the device's own thread while the test reads from this one, so every access to
// the collected data takes the mutex.
struct CollectingSink : CaptureSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int16_t> samples;
    std::vector<int> sizes;

    void on_capture_block(std::uint8_t* pcm, int n) override {
        std::lock_guard<std::mutex> lock(mutex);
        const auto* s = reinterpret_cast<const std::int16_t*>(pcm);
        // n counts bytes, so the block holds n / 2 sixteen-bit samples.
        samples.insert(samples.end(), s, s + n / 2);
        sizes.push_back(n);
        changed.notify_all();
    }
    // Returns false if fewer than count blocks have arrived when the timeout passes; callers turn
    // that into a test failure.
    bool wait_blocks(size_t count, double seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return sizes.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.size();
    }
};

class CaptureDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the virtual backend's variables so one test's input, speed or failure setting
        // cannot carry into the next.
        for (const char* v : {"KARIVO_VIRTUAL_INPUT", "KARIVO_VIRTUAL_OUTPUT",
                              "KARIVO_VIRTUAL_SPEED", "KARIVO_VIRTUAL_FAIL"})
            unsetenv(v);
        backend_ = make_virtual_backend();
    }
    // A WAV of distinct samples (a counter) so order and content can be checked.
    std::vector<std::int16_t> use_counter_input(int rate, int channels, int frames) {
        std::vector<std::int16_t> input(std::size_t(frames) * channels);
        // Sample i holds i*3+1, so as long as no value wraps, a delivered value v maps back to
        // index (v-1)/3, as the requeue test uses.
        for (size_t i = 0; i < input.size(); ++i) input[i] = std::int16_t(i * 3 + 1);
        std::string path = test::fresh_dir("capture_input") + "in.wav";
        test::write_wav(path, input, rate, channels);
        setenv("KARIVO_VIRTUAL_INPUT", path.c_str(), 1);
        return input;
    }

    std::unique_ptr<AudioBackend> backend_;
    EngineState state_;
    CaptureRing ring_;
};

TEST_F(CaptureDeviceTest, PlainRecordingDeliversTheInputInOrderAtTheVirtualPace) {
    std::vector<std::int16_t> input = use_counter_input(8000, 1, 12000);
    setenv("KARIVO_VIRTUAL_SPEED", "50", 1);
    state_.operation = OP_RECORD;
    state_.running = 1;
    state_.paused = 1;  // a paused recording still gets its blocks (meter and display stay live)
    CollectingSink sink;
    CaptureDevice device(state_, ring_, backend_.get());
    // Each 1536-byte block holds 768 mono samples.
    device.set_block_bytes(capture_block_bytes(8000, 1));  // 1536 bytes = 0.096 s
    device.set_recording_sink(&sink);
    auto t0 = Clock::now();
    ASSERT_EQ(device.capture_open(8000, 1, 16), 0);
    // 52 blocks = 4.992 s of audio: about 0.1 s at speed 50.
    ASSERT_TRUE(sink.wait_blocks(52));
    double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    device.capture_close();
    EXPECT_FALSE(device.is_open());
    // The lower bound, 95% of the paced time, shows that blocks are spaced out and not delivered
    // all at once. The upper bound allows 0.4 s of slack.
    EXPECT_GE(wall_s, 0.95 * 4.992 / 50);
    EXPECT_LT(wall_s, 4.992 / 50 + 0.4) << "far faster than real time (5 s)";
    ASSERT_GE(sink.samples.size(), size_t(52 * 768));
    for (int n : sink.sizes) EXPECT_EQ(n, 1536);
    // 52 blocks of 768 samples make 39936 samples, more than the 12000-sample input, so delivery
    // wraps back to the file's start; hence the modulo.
    for (size_t i = 0; i < sink.samples.size(); ++i)
        ASSERT_EQ(sink.samples[i], input[i % input.size()]) << "sample " << i;
    size_t after_close = sink.count();
    // Waits 30 ms to show that no block is delivered after the close returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sink.count(), after_close) << "no block after capture_close";
}

// With running at 0 the device takes blocks but hands them back unused. At speed 20, a 1600-byte
// block (0.1 s) passes about every 5 ms, so about 12 go by during the wait.
TEST_F(CaptureDeviceTest, BlocksWhileNotRunningAreRequeuedAndIgnored) {
    std::vector<std::int16_t> input = use_counter_input(8000, 1, 8000);
    setenv("KARIVO_VIRTUAL_SPEED", "20", 1);
    state_.operation = OP_RECORD;
    state_.running = 0;
    CollectingSink sink;
    CaptureDevice device(state_, ring_, backend_.get());
    device.set_block_bytes(1600);
    device.set_recording_sink(&sink);
    ASSERT_EQ(device.capture_open(8000, 1, 16), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // ~12 blocks pass
    EXPECT_EQ(sink.count(), 0u);
    state_.running = 1;
    ASSERT_TRUE(sink.wait_blocks(3)) << "the buffer kept circulating";
    device.capture_close();
    // The first block taken continues the input where the ignored blocks left off.
    EXPECT_NE(sink.samples[0], input[0]);
    // Recovers the first sample's index from its value. Since blocks hold 800 samples, the index
    // must be a multiple of 800: a value of 9601 is index 3200, meaning four blocks were skipped.
    size_t start = size_t(sink.samples[0] - 1) / 3;
    EXPECT_EQ(start % 800, 0u) << "blocks are whole";
}

TEST_F(CaptureDeviceTest, RecordMixFillsTheRingUnlessPaused) {
    // Record-mix sends blocks to the ring and never to the recording sink, and a pause stops them
    // before the ring.
    std::vector<std::int16_t> input = use_counter_input(44100, 2, 44100);
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    state_.operation = OP_RECORDMIX;
    state_.running = 1;
    state_.paused = 1;
    CollectingSink sink;
    CaptureDevice device(state_, ring_, backend_.get());
    device.set_block_bytes(kRecordMixBlockBytes);
    device.set_recording_sink(&sink);
    ASSERT_EQ(device.capture_open(44100, 2, 16), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::vector<std::uint8_t> out(8192);
    EXPECT_EQ(ring_.pop(out.data(), 8192), 0) << "paused: nothing reaches the ring";
    state_.paused = 0;
    int got = 0;
    // Polls for up to about a second until the first block appears after the pause is lifted.
    for (int tries = 0; tries < 500 && got == 0; ++tries) {
        got = ring_.pop(out.data(), 8192);
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    device.capture_close();
    // A pop returns a single block, so 4096 bytes come back even though 8192 were offered.
    EXPECT_EQ(got, 4096);
    EXPECT_EQ(sink.count(), 0u) << "record-mix blocks never go to the recording path";
}

TEST_F(CaptureDeviceTest, RecordMixNoiseFilterActsOnlyWhenSwitchedOn) {
    std::string path = test::fresh_dir("noise") + "hiss.wav";
    // The input is a 9 kHz tone, which the 1 kHz low-pass set up below should remove almost
    // entirely.
    test::write_wav(path, test::make_tone(9000, 0.5, 44100, 1, 10000), 44100, 1);
    setenv("KARIVO_VIRTUAL_INPUT", path.c_str(), 1);
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    Ctessup filter;
    ASSERT_EQ(filter.set_low_filter(1000, 0.8f, 44100, 1), 0);
    ASSERT_EQ(filter.set_high_filter(100, 0.8f, 44100, 1), 0);
    state_.operation = OP_RECORDMIX;
    state_.running = 1;

    // Each run builds its own ring and device, so only the noise_filter_on flag differs between
    // the two measurements.
    auto peak_of_ring_blocks = [&](bool filter_on) {
        state_.noise_filter_on = filter_on ? 1 : 0;
        CaptureRing ring;
        CaptureDevice device(state_, ring, backend_.get());
        device.set_block_bytes(kRecordMixBlockBytes);
        device.set_noise_filter(&filter);
        EXPECT_EQ(device.capture_open(44100, 1, 16), 0);
        std::vector<std::uint8_t> out(8192);
        int peak = 0, blocks = 0;
        for (int tries = 0; tries < 2000 && blocks < 6; ++tries) {
            int n = ring.pop(out.data(), 8192);
            if (!n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The peak is taken over blocks three to six only; the first two are skipped.
            if (++blocks < 3) continue;  // let the filter settle
            const auto* s = reinterpret_cast<const std::int16_t*>(out.data());
            for (int i = 0; i < n / 2; ++i) peak = std::max(peak, std::abs(int(s[i])));
        }
        device.capture_close();
        EXPECT_EQ(blocks, 6);
        return peak;
    };
    EXPECT_GT(peak_of_ring_blocks(false), 9000);
    EXPECT_LT(peak_of_ring_blocks(true), 1500) << "9 kHz is far above a 1 kHz low-pass";
}

// Under any operation other than record or record-mix, blocks go neither to the ring nor to the
// sink. Switching the operation while the device is open then starts delivery, which proves the
// buffers never stopped circulating.
TEST_F(CaptureDeviceTest, OtherOperationsIgnoreBlocksButKeepTheBufferCirculating) {
    use_counter_input(8000, 1, 8000);
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    state_.operation = OP_PLAY;
    state_.running = 1;
    CollectingSink sink;
    CaptureDevice device(state_, ring_, backend_.get());
    device.set_block_bytes(1600);
    device.set_recording_sink(&sink);
    ASSERT_EQ(device.capture_open(8000, 1, 16), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::uint8_t> out(8192);
    EXPECT_EQ(ring_.pop(out.data(), 8192), 0);
    EXPECT_EQ(sink.count(), 0u);
    state_.operation = OP_RECORD;
    EXPECT_TRUE(sink.wait_blocks(2));
    device.capture_close();
}

TEST_F(CaptureDeviceTest, DeviceFailureReachesTheOwnerAndCloseStillWorks) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    setenv("KARIVO_VIRTUAL_FAIL", "in:1", 1);
    state_.operation = OP_RECORD;
    state_.running = 1;
    CollectingSink sink;
    std::mutex m;
    std::condition_variable cv;
    int errors = 0;
    CaptureDevice device(state_, ring_, backend_.get());
    device.set_block_bytes(1600);
    device.set_recording_sink(&sink);
    // The handler runs on the device's thread, so the count is kept under a mutex and signalled
    // through the condition variable.
    device.set_error_handler([&] {
        std::lock_guard<std::mutex> lock(m);
        ++errors;
        cv.notify_all();
    });
    ASSERT_EQ(device.capture_open(8000, 1, 16), 0);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return errors > 0; }));
    }
    EXPECT_TRUE(device.failed());
    device.capture_close();
    // The failure is reported once, even after the close.
    EXPECT_EQ(errors, 1);
    // 1600-byte mono blocks at 8000 Hz last 0.1 s each, so the one second before the failure
    // yields 10 blocks.
    EXPECT_EQ(sink.count(), 10u) << "1 s of 0.1 s blocks before the failure";
}

// The ring holds one pushed block before any open, so the test can see that failed opens leave it
// untouched.
TEST_F(CaptureDeviceTest, OpenFailuresLeaveTheRingAsItWas) {
    ASSERT_TRUE(ring_.allocate(2048));
    std::vector<std::uint8_t> block(2048, 5), out(4096);
    ring_.push(block.data(), 2048);
    CaptureDevice device(state_, ring_, backend_.get());
    device.set_block_bytes(4096);
    // 8-bit samples are refused at open.
    EXPECT_EQ(device.capture_open(44100, 2, 8), CaptureDevice::kOpenDeviceFailed);
    setenv("KARIVO_VIRTUAL_FAIL", "open-in", 1);
    EXPECT_EQ(device.capture_open(44100, 2, 16), CaptureDevice::kOpenDeviceFailed);
    EXPECT_FALSE(device.is_open());
    // Slot capacity is the block size plus 100 bytes: 2048 gives 2148, and after the 4096-byte
    // open below it becomes 4196.
    EXPECT_EQ(ring_.slot_capacity_bytes(), 2148);
    EXPECT_EQ(ring_.pop(out.data(), 4096), 2048);
    device.capture_close();  // not open: nothing happens

    unsetenv("KARIVO_VIRTUAL_FAIL");
    EXPECT_EQ(device.capture_open(44100, 2, 16), 0);
    EXPECT_EQ(ring_.slot_capacity_bytes(), 4196) << "the ring is reallocated at each open";
    device.capture_close();
    // A second close on an already closed device is allowed.
    device.capture_close();
}

}  // namespace
}  // namespace karivo
