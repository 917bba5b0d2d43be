/*
 * Routes numbered messages to targets through one globally installed dispatcher, held in an atomic
 * pointer. send_message hands the call to the dispatcher thread and blocks until a promise carries
 * the result back. post_message queues the call and returns. With no dispatcher installed, both
 * call the target on the calling thread. HeadlessDispatcher keeps a mutex-guarded FIFO of
 * callables that only the code driving run_pending() or run_until() executes. post() wakes a
 * waiting run_until through a condition variable.
 */
#include "platform/msg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace karivo {

namespace {
std::atomic<MsgDispatcher*> g_dispatcher{nullptr};
}

MsgDispatcher* msg_install_dispatcher(MsgDispatcher* dispatcher) {
    return g_dispatcher.exchange(dispatcher);
}

LParam send_message(MsgTarget* target, unsigned msg, WParam wparam, LParam lparam) {
    if (!target) return 0;
    MsgDispatcher* d = g_dispatcher.load();
    // On the dispatcher thread the call runs directly: posting and then waiting would block the
    // very thread that has to drain the queue, so it would never return.
    if (!d || d->on_dispatch_thread()) return target->on_message(msg, wparam, lparam);
    std::promise<LParam> result;
    std::future<LParam> done = result.get_future();
    // Capturing by reference holds because this thread stays in done.get() until set_value has
    // run, which keeps result and the arguments alive.
    d->post([&] { result.set_value(target->on_message(msg, wparam, lparam)); });
    return done.get();
}

void post_message(MsgTarget* target, unsigned msg, WParam wparam, LParam lparam) {
    if (!target) return;
    MsgDispatcher* d = g_dispatcher.load();
    if (!d) {
        target->on_message(msg, wparam, lparam);
        return;
    }
    // The arguments are copied because the caller returns at once; the target is not owned and
    // must outlive the queued call.
    d->post([=] { target->on_message(msg, wparam, lparam); });
}

struct HeadlessDispatcher::Impl {
    // Fixed at construction: the creating thread is the one on_dispatch_thread() recognises, so
    // sends from it run directly.
    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
};

HeadlessDispatcher::HeadlessDispatcher() : impl_(new Impl) {}

HeadlessDispatcher::~HeadlessDispatcher() {
    run_pending();  // a sender may still wait for its answer
    delete impl_;
}

bool HeadlessDispatcher::on_dispatch_thread() const {
    return std::this_thread::get_id() == impl_->owner;
}

void HeadlessDispatcher::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->queue.push_back(std::move(fn));
    }
    // Notified after the lock is released, so a woken run_until does not immediately block on the
    // mutex again.
    impl_->wake.notify_all();
}

// Each callable is moved out and the lock dropped before it runs, so a callable may post more work
// without deadlocking. The loop picks that work up in the same call: three queued calls, one of
// which posts another, return 4.
int HeadlessDispatcher::run_pending() {
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->queue.empty()) return ran;
            fn = std::move(impl_->queue.front());
            impl_->queue.pop_front();
        }
        fn();
        ++ran;
    }
}

// The deadline is fixed on entry. With timeout_ms 0 the queue is drained once, done() is checked,
// and the deadline test returns done().
bool HeadlessDispatcher::run_until(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        run_pending();
        if (done()) return true;
        // The lock is held from here through the emptiness check inside wait_for, so a post()
        // arriving in between is seen rather than lost.
        std::unique_lock<std::mutex> lock(impl_->mutex);
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // Wake for new calls, and at least every 10 ms to look at done() again.
        impl_->wake.wait_for(lock, std::chrono::milliseconds(10),
                             [this] { return !impl_->queue.empty(); });
    }
}

}  // namespace karivo
