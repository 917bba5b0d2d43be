// karivo: the desktop program. Installs the Qt message dispatcher and prompter,
// runs the main window's start-up and the event loop until the exit sequence.
#include <QApplication>
#include <QFont>
#include <QScreen>

#include "app/main_window.h"
#include "app/qt_dispatcher.h"
#include "app/qt_prompter.h"
#include "audio/capture_ring.h"
#include "platform/program_dir.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("karivo");
    app.setApplicationDisplayName(karivo::kProductTitle);
    app.setDesktopFileName("VarnoMP3录音混音器");
    // The tray keeps the program alive while the window is hidden.
    app.setQuitOnLastWindowClosed(false);
    QFont font("SimSun");  // fontconfig falls back to an installed CJK font
    font.setPixelSize(12);
    app.setFont(font);

    karivo::QtMsgDispatcher dispatcher;
    karivo::msg_install_dispatcher(&dispatcher);
    karivo::QtPrompter prompter;
    karivo::prompt_install(&prompter);

    // The program's single instances, shared by the window, its pages and workers.
    karivo::EngineState state;
    karivo::Settings settings;
    karivo::CaptureRing capture_ring;
    karivo::MainWindow window(&state, &settings, karivo::program_startup_hooks(&capture_ring));
    prompter.set_parent(&window);
    QObject::connect(&window, &karivo::MainWindow::exited, &app, &QApplication::quit);
    const std::string program = karivo::executable_dir() + "karivo";
    int code = 1;
    if (window.initialise(program)) {
        if (const QScreen* screen = app.primaryScreen())
            window.move(screen->availableGeometry().center() - window.rect().center());
        window.show();
        code = app.exec();
    }
    karivo::prompt_install(nullptr);
    karivo::msg_install_dispatcher(nullptr);
    return code;
}
