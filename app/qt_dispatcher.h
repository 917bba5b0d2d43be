// The program's message dispatcher: runs posted calls on the Qt UI thread, so
// send_message/post_message from workers reach the windows there.
#pragma once

#include <QObject>

#include "platform/msg.h"

namespace karivo {

class QtMsgDispatcher : public MsgDispatcher {
public:
    // Create on the UI thread after the QApplication; the dispatcher thread is the
    // creating thread.
    QtMsgDispatcher();
    ~QtMsgDispatcher() override;
    bool on_dispatch_thread() const override;
    // Queues fn into the UI thread's event loop; callable from any thread.
    void post(std::function<void()> fn) override;

private:
    QObject* receiver_;  // lives on the UI thread; owned
};

}  // namespace karivo
