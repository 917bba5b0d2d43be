// The Qt prompter: a message box asked from a worker thread appears on the UI
// thread and its answer goes back to the worker.
#include "app/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "tests/app/app_test_support.h"

namespace karivo {
namespace {

TEST(QtPrompter, WorkerMessageBoxRunsOnTheUiThreadAndReturnsTheAnswer) {
    test::ensure_application();
    QtPrompter prompter;
    Prompter* previous = prompt_install(&prompter);
    QString seen_text, seen_title;
    QTimer answer;
    // Each 20 ms tick runs on the UI thread. Once the worker's prompt is the active modal widget,
    // the tick records its text and title and clicks No, which lets the worker's blocking call
    // return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the worker has asked find no modal box and do nothing, so the
        // timer simply tries again.
        if (!box) return;
        seen_text = box->text();
        seen_title = box->windowTitle();
        box->button(QMessageBox::No)->click();
    });
    answer.start(20);
    std::atomic<PromptAnswer> got{PromptAnswer::kInvalid};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        got = message_box("还在运行，是否退出", "VarnoMP3录音混音器", PromptButtons::kYesNo,
                          PromptIcon::kQuestion);
        done = true;
    });
    // The main thread has to keep processing events, or the prompt queued to the UI thread could
    // never be shown or answered. 300 waits of 10 ms give the worker about 3 seconds before the
    // join.
    for (int i = 0; i < 300 && !done; ++i) QTest::qWait(10);
    worker.join();
    // Reinstalls whatever prompter was active before, so later tests never reach this stack-local
    // one.
    prompt_install(previous);
    EXPECT_EQ(got.load(), PromptAnswer::kNo);
    EXPECT_EQ(seen_text, "还在运行，是否退出");
    EXPECT_EQ(seen_title, "VarnoMP3录音混音器");
}

TEST(QtPrompter, FilterTextNamesEveryPattern) {
    // Each pair is a display name and its patterns. The patterns are added in parentheses, a
    // semicolon between patterns becomes a space, and entries are joined with ";;".
    EXPECT_EQ(qt_filter_text({{"MP3 File (*.MP3)", "*.MP3"}, {"All files", "*.*"}}),
              "MP3 File (*.MP3);;All files (*.*)");
    EXPECT_EQ(qt_filter_text({{"MP3文件", "*.mp3;*.MP3"}}), "MP3文件 (*.mp3 *.MP3)");
}

}  // namespace
}  // namespace karivo
