// The effects window of libfonwell.so on the offscreen Qt platform: shown from a
// worker thread on the GUI thread, sliders feed the processing, setters move the
// sliders, the user's close is reported by zorvmix_get_dispstatus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <thread>
#include <vector>

#include "libs/fonwell/fonwell.h"
#include "tests/support/test_env.h"

namespace {

QApplication& app() {
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fonwell_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives for the whole program
    }();
    return *instance;
}

bool wait_for(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;  // generous for a loaded machine
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QWidget* effects_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "fonwell_effects_window") return w;
    return nullptr;
}

void neutral() {
    zorvmix_setecho(300, 40, 0);
    zorvmix_setreverb(0);
    zorvmix_setiir(0, 0, 0);
    zorvmix_setlevel(100);
}

TEST(FonwellWindow, ShownFromAWorkerOnTheGuiThreadAndClosedByTheUser) {
    app();
    neutral();
    zorvmix_begin();
    std::thread worker([] { zorvmix_setdisp(1); });
    worker.join();
    EXPECT_EQ(zorvmix_get_dispstatus(), 1);
    ASSERT_TRUE(wait_for([] { return effects_window() && effects_window()->isVisible(); }));
    QWidget* w = effects_window();
    EXPECT_EQ(w->thread(), app().thread());
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    w->grab().save(QString::fromStdString(karivo::test::temp_root() + "effects_window.png"));

    // The user closes it: hidden, kept, and reported as not shown.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(zorvmix_get_dispstatus(), 0);
    EXPECT_EQ(effects_window(), w);

    // The pages' Effects button then shows it again.
    zorvmix_setdisp(1);
    EXPECT_TRUE(w->isVisible());  // on the GUI thread the call acts at once
    std::thread hider([] { zorvmix_setdisp(0); });
    hider.join();
    ASSERT_TRUE(wait_for([w] { return !w->isVisible(); }));
    EXPECT_EQ(zorvmix_get_dispstatus(), 0);
}

TEST(FonwellWindow, SlidersReachTheProcessingAndSettersMoveTheSliders) {
    app();
    neutral();
    zorvmix_setdisp(1);
    QWidget* w = effects_window();
    ASSERT_NE(w, nullptr);
    auto* level = w->findChild<QSlider*>("level");
    auto* echo_delay = w->findChild<QSlider*>("echo_delay");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(echo_delay, nullptr);
    EXPECT_EQ(level->value(), 100);

    ASSERT_EQ(zorvmix_init(44100, 2, 0), 0);
    auto tone = karivo::test::make_tone(440, 0.05, 44100, 2);
    level->setValue(0);
    auto block = tone;
    zorvmix_change(reinterpret_cast<unsigned char*>(block.data()), int(block.size() * 2));
    for (auto v : block) ASSERT_EQ(v, 0);
    level->setValue(100);
    block = tone;
    zorvmix_change(reinterpret_cast<unsigned char*>(block.data()), int(block.size() * 2));
    EXPECT_EQ(block, tone);

    // A setter from a worker moves the sliders once the GUI thread runs.
    std::thread worker([] { zorvmix_setecho(500, 30, 60); });
    worker.join();
    EXPECT_TRUE(wait_for([echo_delay] { return echo_delay->value() == 500; }));
    EXPECT_EQ(w->findChild<QSlider*>("echo_wet")->value(), 60);
    neutral();
    zorvmix_datarefresh();
    EXPECT_EQ(w->findChild<QSlider*>("echo_wet")->value(), 0);
    zorvmix_setdisp(0);
    zorvmix_close();
    EXPECT_TRUE(wait_for([] { return effects_window() == nullptr; }));
}

}  // namespace
