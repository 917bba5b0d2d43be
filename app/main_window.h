// The main window "VarnoMP3录音混音器 4.20": output-type list with the display
// buttons, the four page tabs, the status strip and the command buttons. It runs
// the start-up sequence, answers the pages' requests (code 98 shows the output file
// manager, 8886 applies the colour scheme) and runs the exit sequence.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <string>

#include "app/startup_hooks.h"
#include "audio/input_lines.h"
#include "engine/engine_state.h"
#include "engine/settings.h"
#include "platform/msg.h"
#include "ui/colour_scheme.h"
#include "ui/display_state.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;

namespace karivo {

class CaptionBar;
class ColourWindow;
class SettingsPage;

inline constexpr const char* kProductTitle = "VarnoMP3录音混音器";
inline constexpr const char* kWindowTitle = "VarnoMP3录音混音器 4.20";
inline constexpr unsigned kRequestOutputFinished = 98;

class MainWindow : public QWidget, public MsgTarget {
    Q_OBJECT
public:
    // state and settings are the program's; both must outlive the window. UI thread.
    MainWindow(EngineState* state, Settings* settings, StartupHooks hooks,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence. program_path is the executable (for the shortcuts).
    // Returns false when a check or binding failed; every failing step has shown
    // its message and the window should close.
    bool initialise(const std::string& program_path);

    // kMsgEngine with code 98 (second parameter 98) or 8886; other codes are ignored.
    LParam on_message(unsigned msg, WParam wparam, LParam lparam) override;

    // The exit sequence. Returns false when the user chose to keep the running
    // operation. Closes the window otherwise.
    bool exit_sequence();
    // "隐藏": hides into the tray; false (after the message) when no icon can be made.
    bool hide_to_tray();
    // The tray icon's double click.
    void tray_double_click();
    // The output-type list is disabled while an operation runs (`running`); the
    // window follows the flag every 150 ms and at each tab click.
    void follow_running_state();
    void apply_colour_scheme();

    QTabWidget* tabs() const { return tabs_; }
    int current_page() const { return current_page_; }
    QComboBox* output_type_list() const { return output_type_; }
    ColourWindow* colour_window() const { return colour_window_; }
    SettingsPage* settings_page() const { return settings_page_; }
    CaptionBar* caption() const { return caption_; }
    QLabel* status_strip() const { return status_; }
    QWidget* output_manager() const { return output_manager_; }
    DisplayState& display() { return display_; }
    const InputSourceTable& input_sources() const { return sources_; }
    const ColourScheme& scheme() const { return scheme_; }
    // Command and display buttons by their text ("关于", "显示", "隐藏", ...).
    QPushButton* button(const QString& text) const;

signals:
    // The exit sequence finished; the program ends.
    void exited();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The skinned frame around the caption-less window.
    void paintEvent(QPaintEvent* event) override;

private:
    void build_controls();
    void build_pages();
    void fill_output_types();
    void tab_changed(int index);
    void show_about();
    void open_help();
    void open_link(const QString& url);
    void show_output_manager();
    void show_display_state();
    bool fail(const char* text, const char* title);

    EngineState* state_;
    Settings* settings_;
    StartupHooks hooks_;
    DisplayState display_;
    InputSourceTable sources_;
    ColourScheme scheme_;
    int current_page_ = 0;
    bool restoring_tab_ = false;
    bool exiting_ = false;
    bool shown_ = true;  // the tray double click's flag

    CaptionBar* caption_ = nullptr;
    QComboBox* output_type_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    std::array<QWidget*, 4> pages_{};
    SettingsPage* settings_page_ = nullptr;
    ColourWindow* colour_window_ = nullptr;
    QPointer<QWidget> output_manager_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace karivo
