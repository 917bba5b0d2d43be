// The main window on the offscreen platform: start-up, tabs, display buttons,
// requests, colour window and scheme, tray, shortcuts and the exit sequence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <thread>

#include "app/caption_bar.h"
#include "app/colour_window.h"
#include "app/qt_dispatcher.h"
#include "app/shortcuts.h"
#include "audio/capture_ring.h"
#include "platform/audio/audio_backend.h"
#include "platform/ini.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::ProgramRun;

// Reads one key of the run's settings file; a missing key reads as -1.
int stored(const std::string& home, const char* key) {
    return ini_get_int_in(home + "orvandi.ini", kSettingsSection, key);
}

// Clicks through the real mouse path rather than setCurrentIndex, so the window's own handling of
// tab clicks is what gets tested.
void click_tab(MainWindow& w, int index) {
    QTabBar* bar = w.tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

// A fresh start raises no prompt and shows four tabs with icons and five output types. Each tab is
// then clicked and saved as a screenshot.
TEST(MainWindow, StartsWithTheFourTabsAndTheOutputTypes) {
    ProgramRun run;
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.prompter.shown.empty());
    MainWindow& w = *run.window;
    EXPECT_EQ(w.windowTitle(), "VarnoMP3录音混音器 4.20");
    const char* titles[] = {"MP3录音 ", "多路MP3混音", "MP3录混 ", "设置  "};
    ASSERT_EQ(w.tabs()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.tabs()->tabText(i), titles[i]);
        EXPECT_FALSE(w.tabs()->tabIcon(i).isNull());
    }
    EXPECT_EQ(w.tabs()->iconSize(), QSize(32, 32));
    ASSERT_EQ(w.output_type_list()->count(), 5);
    EXPECT_EQ(w.output_type_list()->itemText(3), "录音混音输出Varno音频EXE文件");
    EXPECT_EQ(w.current_page(), 0);
    EXPECT_EQ(w.input_sources().entries.size(), 4u);  // the virtual device's lines
    EXPECT_EQ(w.button("联系")->toolTip(), "反馈VarnoMP3录音混音器问题");
    EXPECT_EQ(w.button("减少")->toolTip(), "缩小频谱显示宽度");
    // The first start wrote the settings file.
    EXPECT_EQ(stored(run.home, kKeyUiColour), 538680);
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // fixed size

    // Nothing is running here, so every click must switch the tab.
    for (int i = 0; i < 4; ++i) {
        click_tab(w, i);
        ASSERT_EQ(w.tabs()->currentIndex(), i);
        test::save_screenshot(&w, "main_window_tab" + std::to_string(i));
    }
}

// A nonzero state.running makes tab clicks leave both the tab bar and the visible page unchanged;
// after it returns to 0, the same click goes through.
TEST(MainWindow, TabClickWhileRunningKeepsTheCurrentPage) {
    ProgramRun run;
    MainWindow& w = *run.window;
    click_tab(w, 1);
    ASSERT_EQ(w.current_page(), 1);
    run.state.running = 1;
    click_tab(w, 2);
    EXPECT_EQ(w.tabs()->currentIndex(), 1);
    EXPECT_EQ(w.current_page(), 1);
    EXPECT_TRUE(w.tabs()->widget(1)->isVisible());
    run.state.running = 0;
    click_tab(w, 2);
    EXPECT_EQ(w.tabs()->currentIndex(), 2);
    EXPECT_EQ(w.current_page(), 2);
}

// Exiting while running asks first. The queued kNo keeps the operation running, the window shown
// and the colour window alive; the second attempt, through the caption button, answers kYes.
TEST(MainWindow, ExitWhileRunningAsksAndNoKeepsTheOperation) {
    ProgramRun run;
    MainWindow& w = *run.window;
    bool exited = false;
    QObject::connect(&w, &MainWindow::exited, [&] { exited = true; });
    run.state.running = 1;
    run.prompter.answers = {PromptAnswer::kNo};
    QTest::mouseClick(w.button("退出"), Qt::LeftButton);
    ASSERT_EQ(run.prompter.shown.size(), 1u);
    EXPECT_EQ(run.prompter.shown[0].text, "VarnoMP3录音混音器还在运行，是否退出");
    EXPECT_EQ(run.prompter.shown[0].title, "VarnoMP3录音混音器");
    EXPECT_EQ(run.state.running.load(), 1);
    EXPECT_FALSE(exited);
    EXPECT_TRUE(w.isVisible());
    EXPECT_NE(w.colour_window(), nullptr);

    // The caption's close button runs the same sequence; Yes ends the operation.
    run.prompter.answers = {PromptAnswer::kYes};
    QTest::mouseClick(w.caption()->close_button(), Qt::LeftButton);
    EXPECT_EQ(run.prompter.shown.size(), 2u);
    EXPECT_EQ(run.state.running.load(), 0);
    EXPECT_TRUE(exited);
    EXPECT_FALSE(w.isVisible());
    // The colour window is destroyed as part of the exit.
    EXPECT_EQ(w.colour_window(), nullptr);
}

// Both settings.ui_colour and the file are set to other values. The file afterwards holds the same
// value the first start wrote, so the untouched colour window, not the settings field, decides
// what is stored.
TEST(MainWindow, IdleExitAsksNothingAndStoresTheColour) {
    ProgramRun run;
    run.settings.ui_colour = colour_rgb(1, 2, 3);
    ini_put_int_in(run.home + "orvandi.ini", kSettingsSection, kKeyUiColour, 5);
    // The colour window holds the current colour; the settings follow it at exit.
    EXPECT_TRUE(run.window->exit_sequence());
    EXPECT_TRUE(run.prompter.shown.empty());
    EXPECT_EQ(stored(run.home, kKeyUiColour), 538680);
}

// Choosing the third preset is stored at exit and restored by a second start in the same folder,
// including the identical style sheet and the highlighted button.
TEST(MainWindow, ThirdPresetSurvivesARestart) {
    std::string home;
    QString sheet;
    {
        ProgramRun run;
        home = run.home;
        ColourWindow* cw = run.window->colour_window();
        QTest::mouseClick(run.window->caption()->colour_button(), Qt::LeftButton);
        ASSERT_TRUE(cw->isVisible());
        EXPECT_EQ(cw->highlighted(), 0);  // the default colour is the first preset
        QTest::mouseClick(cw->preset_button(2), Qt::LeftButton);
        EXPECT_EQ(cw->highlighted(), 2);
        EXPECT_EQ(run.settings.ui_colour, colour_rgb(72, 56, 8));
        EXPECT_EQ(cw->slider(0)->value(), 72);
        EXPECT_EQ(cw->slider(1)->value(), 56);
        EXPECT_EQ(cw->slider(2)->value(), 8);
        sheet = run.window->styleSheet();
        // The style sheet carries the channels 72, 56 and 8 as two hex digits each.
        EXPECT_TRUE(sheet.contains("#483808")) << sheet.toStdString();  // the new base
        test::save_screenshot(cw, "colour_window");
        test::save_screenshot(run.window.get(), "main_window_preset3");
        // The scope ends right after this, so the first window and its prompter are gone before
        // the second run starts.
        ASSERT_TRUE(run.window->exit_sequence());
    }
    EXPECT_EQ(stored(home, kKeyUiColour), 4732936);
    // Passing the first run's folder makes the second start read the file written above.
    ProgramRun again(home);
    EXPECT_EQ(again.settings.ui_colour, colour_rgb(72, 56, 8));
    EXPECT_EQ(again.window->styleSheet(), sheet);
    again.window->colour_window()->show();
    EXPECT_EQ(again.window->colour_window()->highlighted(), 2);
}

// A slider move selects the fifth button, index 4, as the own colour. With red at 100, the shade
// is 100 - 16 = 84 and 56 - 16 = 40, and the contrast is 255 - 100 - 34 = 121 and 255 - 56 - 34 =
// 165.
TEST(ColourWindow, SlidersMakeTheOwnColourAndTheFifthButtonRestoresTheOpeningOne) {
    ProgramRun run;
    ColourWindow* cw = run.window->colour_window();
    cw->show();
    cw->slider(0)->setValue(100);  // not dragged: applies at once
    EXPECT_EQ(cw->highlighted(), 4);
    EXPECT_EQ(run.settings.ui_colour, colour_rgb(100, 56, 56));
    EXPECT_EQ(cw->own_colour_face(), colour_rgb(100, 56, 56));
    // Scheme: shade lowers by 16, contrast inverts and lowers by 34.
    EXPECT_EQ(run.window->scheme().ui_shade, colour_rgb(84, 40, 40));
    EXPECT_EQ(run.window->scheme().ui_contrast, colour_rgb(121, 165, 165));
    QTest::mouseClick(cw->preset_button(3), Qt::LeftButton);
    EXPECT_EQ(run.settings.ui_colour, colour_rgb(8, 8, 72));
    // The fifth button brings back the colour current when the window opened, not the last slider
    // colour.
    QTest::mouseClick(cw->preset_button(4), Qt::LeftButton);
    EXPECT_EQ(run.settings.ui_colour, colour_rgb(8, 56, 56));  // current at opening

    cw->hide();
    cw->show();  // reopened on a colour that is no preset
    run.window->colour_window()->slider(2)->setValue(200);
    cw->hide();
    cw->show();
    // The own-colour button keeps the slider-made colour across hide and show.
    EXPECT_EQ(cw->highlighted(), 4);
    EXPECT_EQ(cw->own_colour_face(), colour_rgb(8, 56, 200));
    cw->close();  // its own close button only hides
    EXPECT_FALSE(cw->isVisible());
    // The same object survives close(), so the window keeps its pointer.
    EXPECT_EQ(run.window->colour_window(), cw);
}

// From mode 1, five clicks give 2, 3, 4, 1, 2, so the mode wraps from 4 back to 1. Twelve clicks
// each way stop at the bounds 10 and 1, and bar_count follows spectrum_bins / bar_width.
TEST(MainWindow, DisplayButtonsCycleTheTypeAndBoundTheBarWidth) {
    ProgramRun run;
    MainWindow& w = *run.window;
    EXPECT_EQ(w.display().display_mode.load(), 1);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(w.button("显示"), Qt::LeftButton);
        seen.push_back(w.display().display_mode.load());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 1, 2}));
    EXPECT_EQ(run.settings.display_mode, 2);
    EXPECT_EQ(stored(run.home, kKeyDisplayMode), 1);  // lasts for the run only
    for (int i = 0; i < 12; ++i) QTest::mouseClick(w.button("增加"), Qt::LeftButton);
    EXPECT_EQ(w.display().bar_width.load(), 10);
    EXPECT_EQ(w.display().bar_count.load(), w.display().spectrum_bins.load() / 10);
    for (int i = 0; i < 12; ++i) QTest::mouseClick(w.button("减少"), Qt::LeftButton);
    EXPECT_EQ(w.display().bar_width.load(), 1);
    EXPECT_EQ(w.display().bar_count.load(), w.display().spectrum_bins.load());
}

// The choice reaches settings at once while the file still holds 0. The 400 ms waits let Qt
// process events, so the list's enabled state can follow state.running.
TEST(MainWindow, OutputTypeAppliesAtOnceAndIsStoredByTheNextSave) {
    ProgramRun run;
    run.window->output_type_list()->setCurrentIndex(4);
    EXPECT_EQ(run.settings.output_type, 4);
    EXPECT_EQ(stored(run.home, kKeyOutputType), 0);
    run.state.running = 1;
    QTest::qWait(400);
    EXPECT_FALSE(run.window->output_type_list()->isEnabled());
    // Applying a scheme refills the list and keeps the choice.
    send_message(run.window.get(), kMsgEngine, kRequestApplyColour, 0);
    EXPECT_EQ(run.window->output_type_list()->currentIndex(), 4);
    run.state.running = 0;
    QTest::qWait(400);
    EXPECT_TRUE(run.window->output_type_list()->isEnabled());
}

// Only wparam 98 with lparam 98 opens the output manager. 97/98 and 98/0 do nothing. A repeat
// shows the same hidden window again, so the hook runs once.
TEST(MainWindow, RequestsShowTheOutputManagerOnceAndIgnoreOtherCodes) {
    int made = 0;
    StartupHooks hooks;
    hooks.make_output_manager = [&made](QWidget* parent) {
        ++made;
        auto* w = new QWidget(parent, Qt::Window);
        w->setWindowTitle("output manager");
        return w;
    };
    ProgramRun run("", hooks);
    MainWindow& w = *run.window;
    send_message(&w, kMsgEngine, 97, 98);
    send_message(&w, kMsgEngine, 98, 0);
    EXPECT_EQ(w.output_manager(), nullptr);
    send_message(&w, kMsgEngine, 98, 98);
    ASSERT_NE(w.output_manager(), nullptr);
    EXPECT_TRUE(w.output_manager()->isVisible());
    w.output_manager()->hide();
    send_message(&w, kMsgEngine, 98, 98);
    EXPECT_TRUE(w.output_manager()->isVisible());
    EXPECT_EQ(made, 1);
}

// With the Qt dispatcher installed, a send from a worker thread blocks until the UI thread handles
// it. Zeroing ui_colour first proves the result comes from the colour window's second preset.
TEST(MainWindow, WorkerRequestsArriveOnTheUiThread) {
    test::ensure_application();
    QtMsgDispatcher dispatcher;
    MsgDispatcher* previous = msg_install_dispatcher(&dispatcher);
    {
        ProgramRun run;
        run.window->colour_window()->show();
        QTest::mouseClick(run.window->colour_window()->preset_button(1), Qt::LeftButton);
        run.settings.ui_colour = 0;  // the request re-reads the colour window
        // Atomic because the worker writes it while this thread polls it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            send_message(run.window.get(), kMsgEngine, kRequestApplyColour, 0);
            done = true;
        });
        // qWait pumps the event loop that runs the posted call; without it the worker would wait
        // until the 2 s limit and join would block.
        for (int i = 0; i < 200 && !done; ++i) QTest::qWait(10);
        worker.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(run.settings.ui_colour, colour_rgb(8, 72, 8));
    }
    // Restored only after the run's scope has destroyed the window.
    msg_install_dispatcher(previous);
}

// Only meaningful where no tray exists: there, the hide button reports the failure and the window
// stays visible.
TEST(MainWindow, HideWithoutATrayShowsTheMessageAndStaysShown) {
    ProgramRun run;
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray exists here";
    QTest::mouseClick(run.window->button("隐藏"), Qt::LeftButton);
    ASSERT_EQ(run.prompter.shown.size(), 1u);
    EXPECT_EQ(run.prompter.shown[0].text, "创建Tray icon 初始化失败");
    EXPECT_EQ(run.prompter.shown[0].title, "Varnomp3录音混音器");
    EXPECT_TRUE(run.window->isVisible());
}

// Each double click flips visibility: shown, then hidden, then shown.
TEST(MainWindow, TrayDoubleClickTogglesTheWindow) {
    ProgramRun run;
    MainWindow& w = *run.window;
    ASSERT_TRUE(w.isVisible());
    w.tray_double_click();
    EXPECT_FALSE(w.isVisible());
    w.tray_double_click();
    EXPECT_TRUE(w.isVisible());
}

// The about box is modal, so mouseClick does not return while it is open. The timer, queued first,
// reads the box's title and labels and closes it, which lets the click return. An ASSERT inside
// the lambda only leaves the lambda.
TEST(MainWindow, AboutShowsTheProductAndVersion) {
    ProgramRun run;
    QString title, text;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
        test::save_screenshot(box, "about_box");
        box->close();
    });
    QTest::mouseClick(run.window->button("关于"), Qt::LeftButton);
    EXPECT_EQ(title, "关于 karivo");
    EXPECT_TRUE(text.contains("VarnoMP3录音混音器 4.20")) << text.toStdString();
}

// The real start-up hooks clear the ring at start, so the 64 pushed bytes are gone, and free it at
// exit. Any prompt raised during start counts as a failure, with its title and text.
TEST(MainWindow, StartsWithTheProgramsOwnLibrariesAndFreesTheRingAtExit) {
    // The libraries are loaded from the folder of the running program (bin/).
    CaptureRing ring;
    ASSERT_TRUE(ring.allocate(4096));
    const std::uint8_t block[64] = {1, 2, 3};
    ring.push(block, sizeof block);
    ProgramRun run("", program_startup_hooks(&ring));
    EXPECT_TRUE(run.started);
    for (const auto& m : run.prompter.shown) ADD_FAILURE() << m.title << ": " << m.text;
    EXPECT_TRUE(program_libraries().encova.bound());
    EXPECT_TRUE(program_libraries().fonwell.bound());
    std::uint8_t out[4196];
    EXPECT_EQ(ring.pop(out, sizeof out), 0);  // cleared at start
    ASSERT_TRUE(run.window->exit_sequence());
    EXPECT_EQ(ring.slot_capacity_bytes(), 0);  // freed at exit
}

// Every hook is called in this order even after encova reports false; one failed binding is still
// enough to make start-up fail. Each lambda uses the comma operator to record its name and then
// return its result.
TEST(MainWindow, AFailedBindingFailsStartUpButLaterStepsStillRun) {
    std::vector<std::string> calls;
    StartupHooks hooks;
    hooks.bind_plasko = [&] { return calls.push_back("plasko"), true; };
    hooks.bind_encova = [&] { return calls.push_back("encova"), false; };
    hooks.bind_fonwell = [&] { return calls.push_back("fonwell"), true; };
    hooks.bind_lyrano = [&] { return calls.push_back("lyrano"), false; };
    hooks.capture_ring_clear = [&] { calls.push_back("ring"); };
    hooks.zorvmix_begin = [&] { calls.push_back("zorvmix_begin"); };
    hooks.zorvgc_begin = [&] { calls.push_back("zorvgc_begin"); };
    ProgramRun run("", hooks);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(calls, (std::vector<std::string>{"plasko", "encova", "fonwell", "lyrano", "ring",
                                               "zorvmix_begin", "zorvgc_begin"}));
}

TEST(MainWindow, HelpAndLinksOpenTheirAddresses) {
    ProgramRun run;
    test::UrlRecorder recorder;
    // Routes each scheme to the recorder's open slot. The handlers are removed before the
    // assertions, so a failing check cannot leave them installed for later tests.
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    for (const char* b : {"帮助", "联系", "支持"})
        QTest::mouseClick(run.window->button(b), Qt::LeftButton);
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(recorder.urls.size(), 3u);
    // The three buttons were clicked in order, so the recorded links are help, contact and
    // support. Help must be an existing local page that mentions the program.
    const QUrl help = recorder.urls[0];
    EXPECT_TRUE(help.isLocalFile());
    EXPECT_TRUE(help.toLocalFile().endsWith("/help/index.html"));
    EXPECT_TRUE(QFileInfo::exists(help.toLocalFile())) << help.toLocalFile().toStdString();
    EXPECT_NE(test::read_text(help.toLocalFile().toStdString()).find("VarnoMP3录音混音器"),
              std::string::npos);
    EXPECT_EQ(recorder.urls[1].scheme(), "mailto");
    EXPECT_TRUE(recorder.urls[1].path().endsWith(".example"));
    EXPECT_EQ(recorder.urls[2].scheme(), "https");
    EXPECT_TRUE(recorder.urls[2].host().endsWith(".example"));
    EXPECT_TRUE(run.prompter.shown.empty());
}

// PULSE_SERVER points at a socket that does not exist under the temporary root, so the pulse
// backend finds no playback device. Start-up fails, and the first prompt gives the message and
// title.
TEST(MainWindow, NoSoundCardFailsStartUpWithTheMessage) {
    // A sound server that does not answer: no playback device at all.
    setenv("PULSE_SERVER", ("unix:" + test::temp_root() + "no-server").c_str(), 1);
    ASSERT_TRUE(audio_backend_select("pulse"));
    {
        ProgramRun run;
        EXPECT_FALSE(run.started);
        ASSERT_FALSE(run.prompter.shown.empty());
        EXPECT_EQ(run.prompter.shown[0].text, "无声卡，或检测声卡失败，程序无法运行");
        EXPECT_EQ(run.prompter.shown[0].title, "Orlenda多媒体公司");
    }
    // Puts the virtual backend back and drops the variable, so later tests start with working
    // devices again.
    audio_backend_select("virtual");
    unsetenv("PULSE_SERVER");
}

TEST(Shortcuts, PlacedForAnInstalledProgramAndNotFromTheTemporaryFolder) {
    ProgramRun run;  // started from kInstalledProgram
    const std::string menu = shortcut_menu_dir();
    // rfind with position 0 tests for a prefix: the menu folder must lie inside the test's
    // temporary root.
    EXPECT_EQ(menu.rfind(test::temp_root(), 0), 0u) << menu;  // inside the test's folder
    const std::string entry = menu + "VarnoMP3录音混音器.desktop";
    ASSERT_TRUE(file_exists(entry));
    EXPECT_NE(test::read_text(entry).find("Exec=\"/opt/karivo/karivo\""), std::string::npos);
    EXPECT_TRUE(file_exists(menu + "访问Orlenda网站.desktop"));
    // The entry is validated only where the validation tool is installed.
    if (test::have_tool("desktop-file-validate")) {
        EXPECT_EQ(test::run_command("desktop-file-validate '" + entry + "'"), 0);
    }

    // A user's own edit of the site link is kept; the program's entry is renewed.
    test::write_text(menu + "访问Orlenda网站.desktop", "mine");
    test::write_text(entry, "old");
    EXPECT_EQ(place_shortcuts(test::kInstalledProgram), ShortcutResult::kPlaced);
    EXPECT_EQ(test::read_text(menu + "访问Orlenda网站.desktop"), "mine");
    EXPECT_NE(test::read_text(entry), "old");

    // A fresh data folder shows that paths inside temporary folders, whether the test's own or
    // under /tmp, place no entry at all.
    const std::string data = test::fresh_dir("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(place_shortcuts(test::fresh_dir("unpacked") + "karivo"),
              ShortcutResult::kSkippedTemporary);
    EXPECT_EQ(place_shortcuts("/tmp/karivo-1/karivo"), ShortcutResult::kSkippedTemporary);
    EXPECT_FALSE(file_exists(shortcut_menu_dir() + "VarnoMP3录音混音器.desktop"));
    // Points XDG_DATA_HOME back at the temporary root's data folder for the tests that follow.
    setenv("XDG_DATA_HOME", (test::temp_root() + "data").c_str(), 1);
}

}  // namespace
}  // namespace karivo
