/*
 * Posts calls into the event loop of the thread that created it, through a private QObject whose
 * thread marks the dispatch thread.
 */
#include "app/qt_dispatcher.h"

#include <QMetaObject>
#include <QThread>

namespace karivo {

QtMsgDispatcher::QtMsgDispatcher() : receiver_(new QObject) {}

QtMsgDispatcher::~QtMsgDispatcher() { delete receiver_; }

bool QtMsgDispatcher::on_dispatch_thread() const {
    return QThread::currentThread() == receiver_->thread();
}

void QtMsgDispatcher::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(receiver_, std::move(fn), Qt::QueuedConnection);
}

}  // namespace karivo
