// The playback queue on a real private PulseAudio server: a write blocked on the
// device returns with an error soon after the server dies, and the queue opens
// again once the server is back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/playback_queue.h"
#include "platform/audio/pulse/pulse_backend.h"
#include "tests/platform_audio/pulse_test_server.h"

namespace karivo {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PlaybackQueuePulse, BlockedWriteEndsWithAnErrorWhenTheServerDies) {
    test::PulseTestServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    auto backend = make_pulse_backend();
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend.get());
    ASSERT_EQ(queue.playback_open({44100, 2, 16}), 0);

    PlaybackWriteResult result = PlaybackWriteResult::kInvalid;
    Clock::time_point returned;
    std::thread writer([&] {
        // 10 s of silence: the writer spends nearly all its time blocked.
        std::vector<std::uint8_t> block(4096);
        result = PlaybackWriteResult::kQueued;
        for (int i = 0; i < 430 && result == PlaybackWriteResult::kQueued; ++i)
            result = queue.playback_write(block.data(), int(block.size()));
        returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto killed_at = Clock::now();
    server.kill_now();
    writer.join();
    EXPECT_EQ(result, PlaybackWriteResult::kDeviceError);
    EXPECT_LT(std::chrono::duration<double>(returned - killed_at).count(), 2.0);
    EXPECT_TRUE(queue.device_failed());
    EXPECT_EQ(queue.playback_close(), 0);

    EXPECT_EQ(queue.playback_open({44100, 2, 16}), -11) << "no server, no device";
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_EQ(queue.playback_open({44100, 2, 16}), 0);
    EXPECT_FALSE(queue.device_failed());
    std::vector<std::uint8_t> block(8192);
    EXPECT_EQ(queue.playback_write(block.data(), int(block.size())), PlaybackWriteResult::kQueued);
    EXPECT_EQ(queue.playback_close(), 0);
}

}  // namespace
}  // namespace karivo
