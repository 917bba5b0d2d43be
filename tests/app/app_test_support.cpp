/*
 * Provides the test program's single offscreen QApplication and ProgramRun, which reproduces one
 * program start. ProgramRun points KARIVO_HOME at a fresh or given folder and installs its
 * ScriptedPrompter. It then builds, initialises and shows the MainWindow as if launched from
 * kInstalledProgram. Destruction undoes this: the window goes first, then the previous prompter is
 * restored.
 */
#include "tests/app/app_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "tests/support/test_env.h"

namespace karivo::test {

void ensure_application() {
    if (QApplication::instance()) return;
    // Set before QApplication is constructed, because Qt picks its platform plugin at
    // construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);  // lives for the whole test program
    // Hiding or closing the tested windows must not end the application that later tests still
    // use.
    app->setQuitOnLastWindowClosed(false);
    QFont font("SimSun");
    font.setPixelSize(12);
    app->setFont(font);
}

void save_screenshot(QWidget* widget, const std::string& name) {
    const QString dir = QString::fromStdString(bin_dir() + "../screenshots/app");
    QDir().mkpath(dir);
    widget->grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

ProgramRun::ProgramRun(const std::string& home_dir, StartupHooks hooks)
    : home(home_dir.empty() ? fresh_dir("home") : home_dir) {
    ensure_application();
    // Set before the window exists, so program_dir() and the settings file resolve to this run's
    // folder.
    setenv("KARIVO_HOME", home.c_str(), 1);
    previous_prompter = prompt_install(&prompter);
    window = std::make_unique<MainWindow>(&state, &settings, std::move(hooks));
    started = window->initialise(kInstalledProgram);
    window->show();
}

ProgramRun::~ProgramRun() {
    // The window is destroyed while the scripted prompter is still installed, so prompts raised
    // during teardown are recorded rather than printed.
    window.reset();
    prompt_install(previous_prompter);
}

}  // namespace karivo::test
