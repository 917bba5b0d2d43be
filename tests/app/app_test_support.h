// A QApplication on the offscreen platform for the window tests, and a main
// window made the way the program makes it, in a fresh program folder.
#pragma once

#include <QObject>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/prompt.h"

class QWidget;

namespace karivo::test {
// Where the runs pretend the program is installed (outside the temporary folder).
inline constexpr const char* kInstalledProgram = "/opt/karivo/karivo";
}  // namespace karivo::test

namespace karivo::test {

// Receives the links the program opens (installed with QDesktopServices::setUrlHandler),
// so tests see them without starting a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The one QApplication of the test program (offscreen, the program's font).
void ensure_application();
// Saves widget->grab() as build/screenshots/app/<name>.png.
void save_screenshot(QWidget* widget, const std::string& name);

// One program start: fresh KARIVO_HOME (unless home is given), scripted prompts,
// a main window that ran its start-up from a path outside the temporary folder.
struct ProgramRun {
    explicit ProgramRun(const std::string& home = "", StartupHooks hooks = {});
    ~ProgramRun();
    std::string home;
    ScriptedPrompter prompter;
    Prompter* previous_prompter = nullptr;
    EngineState state;
    Settings settings;
    std::unique_ptr<MainWindow> window;
    bool started = false;
};

}  // namespace karivo::test
