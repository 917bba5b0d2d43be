/*
 * Tests message passing between threads through an installed dispatcher. Recorder notes the
 * handler's thread and each lparam, and answers msg + wparam + lparam, so a result shows both that
 * the handler ran and where. DispatcherScope installs a headless dispatcher for one test and
 * restores the previous one on exit. send_message from a worker waits for the UI loop to run the
 * handler, while posted messages run in order only when the loop drains them.
 */
#include "platform/msg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace karivo {
namespace {

class Recorder : public MsgTarget {
public:
    std::thread::id handler_thread;
    std::vector<LParam> seen;
    LParam on_message(unsigned msg, WParam wparam, LParam lparam) override {
        handler_thread = std::this_thread::get_id();
        seen.push_back(lparam);
        return static_cast<LParam>(msg + wparam) + lparam;
    }
};

struct DispatcherScope {
    HeadlessDispatcher dispatcher;
    // Runs after dispatcher is built, because members initialise in declaration order.
    MsgDispatcher* previous = msg_install_dispatcher(&dispatcher);
    ~DispatcherScope() { msg_install_dispatcher(previous); }
};

TEST(Messages, SendFromWorkerRunsOnUiThreadAndReturnsResult) {
    DispatcherScope scope;
    Recorder target;
    std::atomic<LParam> result{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        result = send_message(&target, 0x9990, 98, 5);
        finished = true;
    });
    // The test thread acts as the UI thread, pumping messages until the worker finishes or 5000
    // passes.
    ASSERT_TRUE(scope.dispatcher.run_until([&] { return finished.load(); }, 5000));
    worker.join();
    EXPECT_EQ(result.load(), 0x9990 + 98 + 5);
    EXPECT_EQ(target.handler_thread, std::this_thread::get_id());
}

TEST(Messages, SendOnUiThreadCallsDirectly) {
    DispatcherScope scope;
    Recorder target;
    EXPECT_EQ(send_message(&target, 1, 2, 3), 6);
    EXPECT_EQ(send_message(nullptr, 1, 2, 3), 0);
}

TEST(Messages, PostPreservesOrderAcrossThreads) {
    DispatcherScope scope;
    Recorder target;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) post_message(&target, kMsgLyrics, 2, i);
    });
    worker.join();
    EXPECT_TRUE(target.seen.empty());  // nothing runs until the UI loop does
    scope.dispatcher.run_pending();
    ASSERT_EQ(target.seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(target.seen[i], i);
    EXPECT_EQ(target.handler_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace karivo
