// The virtual backend: capture pace and content, playback file, reset, formats,
// failure injection and the mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/virtual/virtual_backend.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using Clock = std::chrono::steady_clock;

// Collects capture notices and keeps a fixed number of blocks circulating.
struct CaptureCollector {
    // The handler and wait_for both take this lock, so the counters and samples change only under
    // it and a waiting test wakes to a consistent view of them.
    std::mutex mutex;
    std::condition_variable changed;
    // The 16-bit samples of every non-empty block, appended in the order the device hands the
    // blocks back.
    std::vector<std::int16_t> samples;
    int blocks = 0;
    // Counts blocks handed back with bytes_recorded of zero, which is how reset and close return
    // buffers that were never filled.
    int empty_returns = 0;
    int errors = 0;
    int requeue_until = 0;  // requeue while blocks < this
    // Needed only for requeueing: the handler calls add_buffer through it while blocks is below
    // requeue_until, so with requeue_until left at 0 it is never used.
    WaveIn* device = nullptr;

    // The lambda captures this, so the collector must outlive every device it was given to; each
    // notice is counted in exactly one of errors, empty_returns or blocks.
    WaveInHandler handler() {
        return [this](WaveInNotice notice, WaveBuffer* b) {
            std::lock_guard<std::mutex> lock(mutex);
            // Error notices are counted without reading the buffer.
            if (notice == WaveInNotice::kError) {
                ++errors;
            } else if (b->bytes_recorded == 0) {
                ++empty_returns;
            } else {
                // bytes_recorded counts bytes, so halving it gives the number of 16-bit samples;
                // an odd trailing byte would be dropped.
                const auto* s = reinterpret_cast<const std::int16_t*>(b->data);
                samples.insert(samples.end(), s, s + b->bytes_recorded / 2);
                ++blocks;
                // Giving the same buffer back keeps one block circulating, so one storage vector
                // serves the whole capture; with requeue_until at 50 the fiftieth block is not
                // requeued and the device runs out of buffers.
                if (blocks < requeue_until) device->add_buffer(b);
            }
            // Notifies on every notice, including errors and empty returns, so whichever predicate
            // a test waits on is checked again.
            changed.notify_all();
        };
    }

    // Waits up to the given seconds for pred, which runs under the lock; returns false on timeout
    // so tests can ASSERT on the result.
    template <class Pred>
    bool wait_for(Pred pred, double seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }
};

// SetUp clears the five variables the virtual backend reads before it builds the backend, so no
// test sees a value a previous test set; each test then sets what it needs before making its
// devices.
class VirtualDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v :
             {"KARIVO_VIRTUAL_INPUT", "KARIVO_VIRTUAL_OUTPUT", "KARIVO_VIRTUAL_SPEED",
              "KARIVO_VIRTUAL_LINES", "KARIVO_VIRTUAL_FAIL"})
            unsetenv(v);
        backend_ = make_virtual_backend();
    }
    std::unique_ptr<AudioBackend> backend_;
};

TEST_F(VirtualDeviceTest, CaptureAtSpeedFiftyKeepsPaceAndInputOrder) {
    // 0.5 s of a ramp-like signal at 8000 Hz mono: 4000 distinct samples.
    std::vector<std::int16_t> input(4000);
    // i * 7 - 14000 runs from -14000 to 13993 with no repeats, so any dropped, doubled or
    // reordered sample shows up at its index.
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::int16_t(i * 7 - 14000);
    std::string dir = test::fresh_dir("capture_pace");
    test::write_wav(dir + "in.wav", input, 8000, 1);
    setenv("KARIVO_VIRTUAL_INPUT", (dir + "in.wav").c_str(), 1);
    setenv("KARIVO_VIRTUAL_SPEED", "50", 1);

    // 50 blocks of 1600 bytes = 0.1 s each = 5 s of audio -> 0.1 s of wall time.
    const int kBlocks = 50;
    CaptureCollector c;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    c.device = in.get();
    c.requeue_until = kBlocks;
    ASSERT_EQ(in->open({8000, 1, 16}, c.handler()), AudioResult::kOk);
    // 1600 bytes is 800 mono 16-bit samples, 0.1 s at 8000 Hz.
    std::vector<std::uint8_t> storage(1600);
    WaveBuffer buffer{storage.data(), 1600};
    ASSERT_EQ(in->add_buffer(&buffer), AudioResult::kOk);
    // Taken before start so the measured time covers all fifty blocks.
    auto t0 = Clock::now();
    ASSERT_EQ(in->start(), AudioResult::kOk);
    ASSERT_TRUE(c.wait_for([&] { return c.blocks >= kBlocks; }));
    double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    in->close();

    // The bound sits just under 0.1 s to leave room for timer granularity.
    EXPECT_GE(wall_s, 0.095) << "5 s of audio at speed 50";
    EXPECT_LT(wall_s, 0.5) << "far faster than real time (5 s)";
    // 50 blocks of 800 samples is 40000 samples, ten passes over the 4000-sample input.
    ASSERT_EQ(c.samples.size(), size_t(kBlocks * 800));
    // The modulo checks that capture starts again from the first input sample after the last one.
    for (size_t i = 0; i < c.samples.size(); ++i)
        ASSERT_EQ(c.samples[i], input[i % input.size()]) << "sample " << i;
}

TEST_F(VirtualDeviceTest, CaptureConvertsInputToOpenedFormat) {
    std::string dir = test::fresh_dir("capture_convert");
    // A 22050 Hz mono file opened as 44100 Hz stereo exercises both rate conversion and channel
    // spreading.
    test::write_wav(dir + "in.wav", test::make_tone(1000, 0.5, 22050, 1), 22050, 1);
    setenv("KARIVO_VIRTUAL_INPUT", (dir + "in.wav").c_str(), 1);
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    CaptureCollector c;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    c.device = in.get();
    c.requeue_until = 10;
    ASSERT_EQ(in->open({44100, 2, 16}, c.handler()), AudioResult::kOk);
    // 17640 bytes is 4410 stereo frames of 4 bytes, 0.1 s at 44100 Hz; ten blocks take 1 s of
    // capture from a 0.5 s file.
    std::vector<std::uint8_t> storage(17640);  // 0.1 s
    WaveBuffer buffer{storage.data(), std::uint32_t(storage.size())};
    in->add_buffer(&buffer);
    in->start();
    ASSERT_TRUE(c.wait_for([&] { return c.blocks >= 10; }));
    in->close();
    // The 800 to 1200 Hz search window with a 3 Hz tolerance checks that the tone's pitch survives
    // conversion on each channel.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(test::dominant_frequency(c.samples, 44100, 2, ch, 800, 1200), 1000, 3);
}

TEST_F(VirtualDeviceTest, CaptureWithoutInputIsAToneWithNoise) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    CaptureCollector c;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    c.device = in.get();
    c.requeue_until = 5;
    // No KARIVO_VIRTUAL_INPUT is set here, so the device produces its own signal.
    ASSERT_EQ(in->open({44100, 1, 16}, c.handler()), AudioResult::kOk);
    // 8820 bytes is 4410 mono samples, 0.1 s at 44100 Hz; five blocks give 22050 samples.
    std::vector<std::uint8_t> storage(8820);
    WaveBuffer buffer{storage.data(), std::uint32_t(storage.size())};
    in->add_buffer(&buffer);
    in->start();
    ASSERT_TRUE(c.wait_for([&] { return c.blocks >= 5; }));
    in->close();
    EXPECT_NEAR(test::dominant_frequency(c.samples, 44100, 1, 0, 300, 600), 440, 2);
    // Noise: a pure tone repeats exactly every 2205 samples (22 cycles of 440 Hz).
    int differing = 0;
    // 2205 samples is 0.05 s, exactly 22 cycles of 440 Hz, so a noiseless tone would match itself
    // at this lag; of the 19845 compared pairs more than 1000 must differ.
    for (size_t i = 0; i + 2205 < c.samples.size(); ++i)
        differing += c.samples[i] != c.samples[i + 2205];
    EXPECT_GT(differing, 1000);
}

TEST_F(VirtualDeviceTest, ResetReturnsQueuedCaptureBuffersEmpty) {
    // At speed 1 a 4096-byte stereo block is 1024 frames, about 23 ms at 44100 Hz, which gives the
    // close below time to act before the block fills.
    setenv("KARIVO_VIRTUAL_SPEED", "1", 1);
    CaptureCollector c;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    c.device = in.get();
    ASSERT_EQ(in->open({44100, 2, 16}, c.handler()), AudioResult::kOk);
    std::vector<std::uint8_t> a(4096, 0xAA), b(4096, 0xBB);
    WaveBuffer ba{a.data(), 4096}, bb{b.data(), 4096};
    in->add_buffer(&ba);
    in->add_buffer(&bb);
    // Not started: nothing is filled; reset hands both back with 0 bytes.
    ASSERT_EQ(in->reset(), AudioResult::kOk);
    EXPECT_EQ(c.empty_returns, 2);
    EXPECT_EQ(c.blocks, 0);
    // Buffers returned by reset no longer count as queued.
    EXPECT_FALSE(ba.queued);
    EXPECT_FALSE(bb.queued);
    // Close with a buffer queued while capturing returns it the same way.
    in->add_buffer(&ba);
    in->start();
    in->close();
    EXPECT_EQ(c.empty_returns, 3);
    // Once closed, the device refuses new buffers with kNotOpen instead of queuing them.
    EXPECT_EQ(in->add_buffer(&ba), AudioResult::kNotOpen);
}

TEST_F(VirtualDeviceTest, PlaybackWritesExactlyTheSubmittedBuffersInOrder) {
    std::string dir = test::fresh_dir("playback");
    setenv("KARIVO_VIRTUAL_OUTPUT", (dir + "played.wav").c_str(), 1);
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    auto out = backend_->make_wave_out();
    std::mutex m;
    std::vector<WaveBuffer*> done;
    ASSERT_EQ(out->open({22050, 2, 16},
                        [&](WaveOutNotice n, WaveBuffer* b) {
                            std::lock_guard<std::mutex> lock(m);
                            if (n == WaveOutNotice::kDone) done.push_back(b);
                        }),
              AudioResult::kOk);
    // Buffers of different sizes, each with its own content.
    std::vector<std::vector<std::uint8_t>> data;
    // Sized once up front so the buffer addresses compared against done stay fixed.
    std::vector<WaveBuffer> buffers(7);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 7; ++i) {
        // Sizes run from 400 to 1000 bytes in steps of 100, 4900 bytes in all, each a whole number
        // of 4-byte stereo frames.
        std::vector<std::uint8_t> d(400 + 100 * i);
        // The byte pattern wraps modulo 256 and starts at a different offset in each buffer, so
        // swapped or repeated buffers change the file.
        for (size_t k = 0; k < d.size(); ++k) d[k] = std::uint8_t(i * 31 + k);
        expected.insert(expected.end(), d.begin(), d.end());
        data.push_back(std::move(d));
    }
    for (int i = 0; i < 7; ++i) {
        buffers[i] = WaveBuffer{data[i].data(), std::uint32_t(data[i].size())};
        ASSERT_EQ(out->write(&buffers[i]), AudioResult::kOk);
    }
    out->close();
    // By the time close returns, all seven buffers have come back as done, in the order they were
    // written.
    ASSERT_EQ(done.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(done[i], &buffers[i]);

    std::vector<std::uint8_t> file = test::read_file(dir + "played.wav");
    // The file is a 44-byte header followed by exactly the written bytes, with nothing padded or
    // dropped.
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
    // Runs only where soxi is installed: 4900 bytes of 16-bit stereo must read as 1225 samples at
    // 22050 Hz.
    if (test::have_tool("soxi")) {
        std::string samples;
        ASSERT_EQ(test::run_command("soxi -s " + dir + "played.wav", &samples), 0);
        EXPECT_EQ(std::stol(samples), long(expected.size() / 4));
        std::string rate;
        test::run_command("soxi -r " + dir + "played.wav", &rate);
        EXPECT_EQ(std::stol(rate), 22050);
    }
}

TEST_F(VirtualDeviceTest, PlaybackPacesAtSpeedAndResetDropsQueuedBuffers) {
    std::string dir = test::fresh_dir("playback_reset");
    setenv("KARIVO_VIRTUAL_OUTPUT", (dir + "played.wav").c_str(), 1);
    setenv("KARIVO_VIRTUAL_SPEED", "5", 1);
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    auto out = backend_->make_wave_out();
    ASSERT_EQ(out->open({8000, 1, 16},
                        [&](WaveOutNotice, WaveBuffer*) {
                            std::lock_guard<std::mutex> lock(m);
                            ++done;
                            cv.notify_all();
                        }),
              AudioResult::kOk);
    // Four buffers of 1 s each: 0.2 s of wall time each at speed 5.
    std::vector<std::uint8_t> d(16000, 0x11);
    // The four WaveBuffer copies all point at the same data, which playback only reads.
    std::vector<WaveBuffer> buffers(4, WaveBuffer{d.data(), 16000});
    auto t0 = Clock::now();
    for (auto& b : buffers) out->write(&b);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done >= 1; }));
    }
    double first_s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Reset comes right after the first buffer finishes, while about three buffers (0.6 s of wall
    // time) are still queued.
    ASSERT_EQ(out->reset(), AudioResult::kOk);
    double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(first_s, 0.19) << "a 1 s buffer plays for 0.2 s at speed 5";
    // Playing all four would take 0.8 s, so finishing under 0.75 s shows that reset did not wait
    // them out.
    EXPECT_LT(wall_s, 0.75) << "reset does not wait for the queued buffers to play";
    EXPECT_EQ(done, 4) << "every buffer comes back";
    out->close();
    // Only buffers that finished playing before the reset reached the file.
    size_t played = (test::read_file(dir + "played.wav").size() - 44) / 16000;
    EXPECT_GE(played, 1u);
    EXPECT_LE(played, 2u);
}

TEST_F(VirtualDeviceTest, UnservableFormatsAreRefused) {
    // Fields are rate, channels and bits: 8- and 24-bit samples, zero and 99 channels, and zero
    // and negative rates.
    const PcmFormat bad[] = {{44100, 2, 8},  {44100, 0, 16}, {0, 2, 16},
                             {44100, 2, 24}, {-8000, 1, 16}, {44100, 99, 16}};
    for (const PcmFormat& f : bad) {
        // Fresh devices for each format, so one refusal cannot leave state behind for the next.
        auto in = backend_->make_wave_in();
        auto out = backend_->make_wave_out();
        EXPECT_EQ(in->open(f, [](WaveInNotice, WaveBuffer*) {}), AudioResult::kBadFormat);
        EXPECT_EQ(out->open(f, [](WaveOutNotice, WaveBuffer*) {}), AudioResult::kBadFormat);
    }
}

TEST_F(VirtualDeviceTest, InjectedFailuresReachTheOwner) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    // The in entry stops capture after 0.5 s of audio (five 0.1 s blocks, as checked below); the
    // out entry makes playback fail as well.
    setenv("KARIVO_VIRTUAL_FAIL", "in:0.5,out:0.25", 1);
    CaptureCollector c;  // outlives the device that calls it
    auto in = backend_->make_wave_in();
    c.device = in.get();
    // High enough that the buffer keeps circulating until the failure ends the capture.
    c.requeue_until = 1000;
    ASSERT_EQ(in->open({8000, 1, 16}, c.handler()), AudioResult::kOk);
    std::vector<std::uint8_t> storage(1600);
    WaveBuffer buffer{storage.data(), 1600};
    in->add_buffer(&buffer);
    in->start();
    ASSERT_TRUE(c.wait_for([&] { return c.errors > 0; }));
    in->close();
    EXPECT_EQ(c.blocks, 5) << "0.5 s of 0.1 s blocks before the failure";
    // Exactly one error notice arrives; the capture does not report a failure for every block.
    EXPECT_EQ(c.errors, 1);

    auto out = backend_->make_wave_out();
    std::mutex m;
    std::condition_variable cv;
    int done = 0, errors = 0;
    ASSERT_EQ(out->open({8000, 1, 16},
                        [&](WaveOutNotice n, WaveBuffer*) {
                            std::lock_guard<std::mutex> lock(m);
                            (n == WaveOutNotice::kError ? errors : done)++;
                            cv.notify_all();
                        }),
              AudioResult::kOk);
    std::vector<std::uint8_t> d(1600);
    std::vector<WaveBuffer> buffers(5, WaveBuffer{d.data(), 1600});
    for (auto& b : buffers) out->write(&b);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return errors > 0; }));
    }
    // After a playback failure the device keeps refusing writes with kDeviceError.
    EXPECT_EQ(out->write(&buffers[0]), AudioResult::kDeviceError);
    out->close();
    // Buffers still queued when playback failed come back as done, so the owner gets all five
    // back.
    EXPECT_EQ(done, 5) << "every queued buffer comes back";

    // With these entries, opening either kind of device fails at once.
    setenv("KARIVO_VIRTUAL_FAIL", "open-in,open-out", 1);
    // The collector's handler is passed but never called, because the open fails.
    EXPECT_EQ(backend_->make_wave_in()->open({8000, 1, 16}, c.handler()), AudioResult::kNoDevice);
    EXPECT_EQ(backend_->make_wave_out()->open({8000, 1, 16}, [](WaveOutNotice, WaveBuffer*) {}),
              AudioResult::kNoDevice);
}

TEST_F(VirtualDeviceTest, MissingInputFileRefusesToOpen) {
    setenv("KARIVO_VIRTUAL_INPUT", "/nonexistent/in.wav", 1);
    auto in = backend_->make_wave_in();
    // A missing input file is reported the same way as an absent device.
    EXPECT_EQ(in->open({44100, 2, 16}, [](WaveInNotice, WaveBuffer*) {}), AudioResult::kNoDevice);
}

TEST_F(VirtualDeviceTest, MixerListsLinesAndKeepsVolumes) {
    Mixer& mixer = backend_->mixer();
    // Without KARIVO_VIRTUAL_LINES the mixer offers these four lines.
    ASSERT_EQ(mixer.line_count(), 4);
    const char* names[] = {"Microphone", "Line In", "CD Audio", "Wave Out Mix"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mixer.line(i).name, names[i]);
    int lo = -1, hi = -1;
    ASSERT_TRUE(mixer.volume_range(1, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);
    EXPECT_TRUE(mixer.volume_set(1, 1234));
    EXPECT_EQ(mixer.volume_get(1), 1234);
    // 65536 is one above the range and -1 one below; both are refused and the earlier 1234 stays.
    EXPECT_FALSE(mixer.volume_set(1, 65536));
    EXPECT_FALSE(mixer.volume_set(1, -1));
    EXPECT_EQ(mixer.volume_get(1), 1234);
    // Index 4 is one past the last of the four lines, and it reads as -1.
    EXPECT_EQ(mixer.volume_get(4), -1);
    EXPECT_TRUE(mixer.select_recording_line(3));
    EXPECT_EQ(mixer.selected_line(), 3);
    EXPECT_FALSE(mixer.select_recording_line(4));
    EXPECT_EQ(mixer.selected_line(), 3);

    // Names are trimmed and empty entries dropped, so this list gives two lines, "Mic A" and
    // "Loop".
    setenv("KARIVO_VIRTUAL_LINES", "Mic A, Loop ,", 1);
    // Only a backend made after setting the variable is checked for the new list.
    auto other = make_virtual_backend();
    ASSERT_EQ(other->mixer().line_count(), 2);
    EXPECT_EQ(other->mixer().line(1).name, "Loop");
}

TEST_F(VirtualDeviceTest, BackendSelection) {
    // Here selection returns false for "alsa" and true for "virtual".
    EXPECT_FALSE(audio_backend_select("alsa"));
    ASSERT_TRUE(audio_backend_select("virtual"));
    AudioBackend* b = audio_backend();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name(), "virtual");
    EXPECT_EQ(b->output_device_count(), 1);
    // A second call returns the same backend, not a new one.
    EXPECT_EQ(audio_backend(), b);
    EXPECT_STREQ(audio_result_text(AudioResult::kBadFormat),
                 "the audio device does not support this format");
}

}  // namespace
}  // namespace karivo
