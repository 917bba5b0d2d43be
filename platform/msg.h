// Window-message stand-in: targets receive numbered messages on the UI thread.
#pragma once

#include <cstdint>
#include <functional>

namespace karivo {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;

constexpr unsigned kMsgEngine = 0x9990;  // engine/recording → pages, main window
constexpr unsigned kMsgLevel = 0x3002;   // recording level meter → recording page
constexpr unsigned kMsgLyrics = 0x3088;  // WM_LYRICS
constexpr unsigned WM_LYRICS = kMsgLyrics;

class MsgTarget {
public:
    virtual ~MsgTarget() = default;
    // Runs on the UI thread (the dispatcher's thread).
    virtual LParam on_message(unsigned msg, WParam wparam, LParam lparam) = 0;
};

// Delivers messages on the thread that owns the dispatcher.
class MsgDispatcher {
public:
    virtual ~MsgDispatcher() = default;
    virtual bool on_dispatch_thread() const = 0;
    // Queues fn to run on the dispatcher's thread.
    virtual void post(std::function<void()> fn) = 0;
};

// Installs the dispatcher (the program's Qt one, or a headless one); returns the
// previous. With none installed, messages run directly on the calling thread.
MsgDispatcher* msg_install_dispatcher(MsgDispatcher* dispatcher);

// Synchronous: runs target->on_message on the dispatcher thread and waits for it.
// From the dispatcher thread itself it calls directly. target may be nullptr (no-op, 0).
LParam send_message(MsgTarget* target, unsigned msg, WParam wparam, LParam lparam);
// Queued: returns at once; messages to one target run in the order posted.
void post_message(MsgTarget* target, unsigned msg, WParam wparam, LParam lparam);

// A dispatcher whose queue is run by whoever calls run_pending()/run_until() on the
// thread that created it: the CLI's main loop and the tests.
class HeadlessDispatcher : public MsgDispatcher {
public:
    HeadlessDispatcher();
    ~HeadlessDispatcher() override;
    bool on_dispatch_thread() const override;
    void post(std::function<void()> fn) override;
    // Runs every queued call; returns how many ran.
    int run_pending();
    // Runs queued calls as they arrive until done() is true or timeout_ms passes;
    // returns done().
    bool run_until(const std::function<bool()>& done, int timeout_ms);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace karivo
