// The C exports: one process-wide set of effect settings, one processor and one
// effects window. The window lives on the Qt GUI thread; calls from other threads
// are queued to it. Without a QApplication only the shown/hidden state is kept.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <utility>

#include "libs/fonwell/effect_settings.h"
#include "libs/fonwell/effects_processor.h"
#include "libs/fonwell/effects_window.h"
#include "libs/fonwell/fonwell.h"

namespace karivo::fonwell {

namespace {
EffectSettings g_settings;
}

EffectSettings& effect_settings() { return g_settings; }

}  // namespace karivo::fonwell

namespace {

using karivo::fonwell::effect_settings;
using karivo::fonwell::EffectsProcessor;
using karivo::fonwell::EffectsWindow;

EffectsProcessor g_processor(effect_settings());
std::atomic<unsigned char> g_disp_status{0};
QPointer<EffectsWindow> g_window;  // GUI thread only

bool have_gui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Runs fn on the GUI thread: at once when called there, else queued to qApp.
void on_gui(std::function<void()> fn) {
    if (!have_gui()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

EffectsWindow* window() {
    if (!g_window) {
        g_window = new EffectsWindow(effect_settings());
        g_window->on_user_close = [] { g_disp_status = 0; };
        // Gone before the application object, which it must not outlive.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, g_window, &QObject::deleteLater);
    }
    return g_window;
}

// Shows or hides the window to match the latest requested state, so a quick
// sequence of requests from a worker ends in the last one.
void sync_window() {
    EffectsWindow* w = window();
    if (g_disp_status.load()) {
        w->refresh_from_settings();
        w->show();
        w->raise();
    } else {
        w->hide();
    }
}

void refresh_window() {
    on_gui([] {
        if (g_window) g_window->refresh_from_settings();
    });
}

}  // namespace

void zorvmix_begin() {
    on_gui([] { window(); });
}

void zorvmix_close() {
    g_disp_status = 0;
    on_gui([] { delete g_window.data(); });
}

int zorvmix_init(int sample_rate, int channels, int /*flags*/) {
    return g_processor.request_format(sample_rate, channels) ? 0 : -1;
}

int zorvmix_change(unsigned char* pcm, int bytes) {
    return g_processor.process(pcm, bytes) ? 0 : -1;
}

unsigned char zorvmix_get_dispstatus() { return g_disp_status.load(); }

void zorvmix_setdisp(int flag) {
    g_disp_status = flag ? 1 : 0;
    on_gui(sync_window);
}

void zorvmix_setecho(int delay_ms, int feedback_percent, int wet_percent) {
    effect_settings().set_echo(delay_ms, feedback_percent, wet_percent);
    refresh_window();
}

void zorvmix_setiir(int low_db, int mid_db, int high_db) {
    effect_settings().set_eq(low_db, mid_db, high_db);
    refresh_window();
}

void zorvmix_setlevel(int level_percent) {
    effect_settings().set_level(level_percent);
    refresh_window();
}

void zorvmix_setreverb(int percent) {
    effect_settings().set_reverb(percent);
    refresh_window();
}

void zorvmix_datarefresh() { refresh_window(); }
