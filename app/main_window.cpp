/*
 * Builds the frameless main window and drives the program's lifecycle. The constructor only lays
 * out controls. initialise() runs the start-up checks and hook bindings, loads settings, builds
 * the four tabs, creates the colour window and applies the scheme, so it must run before show().
 * Afterwards the window reacts to clicks, to a 150 ms timer that mirrors the shared running flag,
 * and to engine messages in on_message. exit_sequence is the single way out, and closeEvent routes
 * every close through it.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyleOption>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/caption_bar.h"
#include "app/colour_window.h"
#include "app/settings_page.h"
#include "app/shortcuts.h"
#include "platform/audio/audio_backend.h"
#include "platform/program_dir.h"
#include "platform/prompt.h"
#include "ui/icons.h"
#include "ui/operation_page.h"

namespace karivo {

namespace {

// The position in this list is what gets stored as settings output_type, so reordering it changes
// the meaning of saved values.
constexpr const char* kOutputTypes[] = {"录音混音输出MP3文件", "录音混音输出WAV文件",
                                        "录音混音输出FLV文件", "录音混音输出Varno音频EXE文件",
                                        "录音混音输出AVI文件"};

// The title serves both as the tab text and as the OperationPage title.
struct PageSpec {
    const char* title;  // with its trailing blanks
    PageIcon icon;
};
// Indexed by tab position in build_pages and apply_colour_scheme. Index 3 is the settings page.
constexpr PageSpec kPages[4] = {
    {"MP3录音 ", PageIcon::kRecord},
    {"多路MP3混音", PageIcon::kMultiMix},
    {"MP3录混 ", PageIcon::kRecordMix},
    {"设置  ", PageIcon::kSettings},
};

constexpr int kWindowWidth = 660;
constexpr int kWindowHeight = 540;

}  // namespace

// Frameless, so the CaptionBar child provides dragging and the window buttons, and paintEvent
// draws the border.
MainWindow::MainWindow(EngineState* state, Settings* settings, StartupHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      state_(state),
      settings_(settings),
      hooks_(std::move(hooks)) {
    setObjectName("skinned");
    setWindowTitle(kWindowTitle);
    setWindowIcon(program_icon());
    setFixedSize(kWindowWidth, kWindowHeight);
    build_controls();
}

MainWindow::~MainWindow() = default;

void MainWindow::build_controls() {
    caption_ = new CaptionBar(kWindowTitle, program_icon(), this);
    connect(caption_, &CaptionBar::about_requested, this, [this] { show_about(); });
    // The caption's close button, the quit button and any close event all end up in exit_sequence.
    connect(caption_->close_button(), &QPushButton::clicked, this, [this] { exit_sequence(); });
    connect(caption_->minimise_button(), &QPushButton::clicked, this, &QWidget::showMinimized);
    // colour_window_ stays null until initialise, so before start-up this click does nothing.
    connect(caption_->colour_button(), &QPushButton::clicked, this, [this] {
        if (colour_window_) colour_window_->toggle();
    });

    auto make_button = [this](const char* text, const char* tip) {
        auto* b = new QPushButton(text, this);
        // The object name is the button text, which is what button() looks up with findChild.
        b->setObjectName(text);
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    // Tool tips are the buttons' hints; they are set now rather than after the pages
    // since nothing depends on the order.
    QPushButton* display = make_button("显示", "频谱显示类型切换");
    QPushButton* wider = make_button("增加", "放大频谱显示宽度");
    QPushButton* narrower = make_button("减少", "缩小频谱显示宽度");
    QPushButton* hide_button = make_button("隐藏", "隐藏VarnoMP3录音混音器");
    QPushButton* about = make_button("关于", "关于VarnoMP3录音混音器");
    QPushButton* help = make_button("帮助", "打开VarnoMP3录音混音器帮助");
    QPushButton* contact = make_button("联系", "反馈VarnoMP3录音混音器问题");
    QPushButton* support = make_button("支持", "访问Orlenda网站 升级软件");
    QPushButton* quit = make_button("退出", "退出VarnoMP3录音混音程序");

    output_type_ = new QComboBox(this);
    output_type_->setMinimumWidth(250);
    tabs_ = new QTabWidget(this);
    tabs_->setIconSize(QSize(32, 32));
    // The hide button sits in the tab bar's corner, not in the bottom row.
    tabs_->setCornerWidget(hide_button, Qt::TopRightCorner);
    status_ = new QLabel(this);
    status_->setObjectName("status_strip");
    status_->setText("就绪");

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("输出文件类型", this));
    top->addWidget(output_type_);
    top->addStretch(1);
    top->addWidget(display);
    top->addWidget(wider);
    top->addWidget(narrower);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(about);
    bottom->addWidget(help);
    bottom->addWidget(contact);
    bottom->addWidget(support);
    bottom->addStretch(1);
    bottom->addWidget(quit);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 10);
    body->setSpacing(8);
    body->addLayout(top);
    body->addWidget(tabs_, 1);
    body->addWidget(status_);
    body->addLayout(bottom);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(caption_);
    outer->addLayout(body, 1);

    connect(display, &QPushButton::clicked, this, [this] {
        // Cycles the display mode and also writes the new mode into the settings.
        settings_->display_mode = display_mode_next(&display_);
        show_display_state();
    });
    connect(wider, &QPushButton::clicked, this, [this] {
        spectrum_zoom_in(&display_);
        show_display_state();
    });
    connect(narrower, &QPushButton::clicked, this, [this] {
        spectrum_zoom_out(&display_);
        show_display_state();
    });
    connect(hide_button, &QPushButton::clicked, this, [this] { hide_to_tray(); });
    connect(about, &QPushButton::clicked, this, [this] { show_about(); });
    connect(help, &QPushButton::clicked, this, [this] { open_help(); });
    connect(contact, &QPushButton::clicked, this, [this] { open_link(kMakerMailUrl); });
    connect(support, &QPushButton::clicked, this, [this] { open_link(kMakerSiteUrl); });
    connect(quit, &QPushButton::clicked, this, [this] { exit_sequence(); });
    // fill_output_types blocks this signal while it rebuilds the list, so only the user's choice
    // writes the setting.
    connect(output_type_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Applied at once; stored by the settings page's next save.
        if (i >= 0) settings_->output_type = i;
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { tab_changed(i); });
    // Polls the engine's running flag, which workers change, every 150 ms.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] { follow_running_state(); });
    watch->start(150);
}

// Returns null when no child button has that text.
QPushButton* MainWindow::button(const QString& text) const { return findChild<QPushButton*>(text); }

// Always returns false, so callers can write ok = fail(...).
bool MainWindow::fail(const char* text, const char* title) {
    message_box(text, title, PromptButtons::kOk, PromptIcon::kError);
    return false;
}

bool MainWindow::initialise(const std::string& program_path) {
    bool ok = true;
    // A failing step does not stop the sequence, so later checks still report.
    auto bind = [&ok](const std::function<bool()>& hook) {
        // A missing hook counts as success. Only a hook that returns false fails start-up.
        if (hook && !hook()) ok = false;
    };
    bind(hooks_.bind_plasko);
    AudioBackend* backend = audio_backend();
    // A missing backend or zero output devices fails start-up, but the following steps still run.
    if (!backend || backend->output_device_count() < 1)
        ok = fail("无声卡，或检测声卡失败，程序无法运行", "Orlenda多媒体公司");
    // There is no DirectX on Linux: that check is skipped.
    bind(hooks_.bind_encova);
    bind(hooks_.bind_fonwell);
    bind(hooks_.bind_lyrano);
    if (hooks_.capture_ring_clear) hooks_.capture_ring_clear();
    if (!input_sources_load(&sources_))
        ok = fail("打开声卡录音混音器失败，程序无法运行", kProductTitle);
    // Loaded before the display mode, the scheme and the pages, which all read the settings.
    load_settings(settings_);
    display_.display_mode = settings_->display_mode;
    scheme_ = colour_scheme_from(settings_->ui_colour);
    build_pages();
    // Selects the saved output type without firing the change handler.
    fill_output_types();
    current_page_ = 0;
    tabs_->setCurrentIndex(0);
    if (hooks_.zorvmix_begin) hooks_.zorvmix_begin();
    if (hooks_.zorvgc_begin) hooks_.zorvgc_begin();
    // Created after the settings are loaded, so it starts at the saved colour. It is a hidden tool
    // window owned by this window.
    colour_window_ = new ColourWindow(this, settings_->ui_colour, this);
    colour_window_->setWindowIcon(program_icon());
    place_shortcuts(program_path);
    // This first application reads current_colour back into settings; here it equals the loaded
    // value.
    apply_colour_scheme();
    return ok;
}

void MainWindow::build_pages() {
    for (int i = 0; i < 4; ++i) {
        QWidget* page = nullptr;
        if (i == 3) {
            // The settings page gets the shared settings. The other three are operation pages
            // named by their titles.
            settings_page_ = new SettingsPage(settings_, tabs_);
            page = settings_page_;
        } else {
            page = new OperationPage(kPages[i].title, tabs_);
        }
        pages_[i] = page;
        tabs_->addTab(page, page_icon(kPages[i].icon, scheme_.ui_colour), kPages[i].title);
    }
}

void MainWindow::fill_output_types() {
    // Without the blocker, the first addItem would make index 0 current and overwrite the saved
    // output_type with 0 before setCurrentIndex runs.
    const QSignalBlocker quiet(output_type_);
    output_type_->clear();
    for (const char* item : kOutputTypes) output_type_->addItem(item);
    output_type_->setCurrentIndex(settings_->output_type);
}

void MainWindow::tab_changed(int index) {
    // restoring_tab_ keeps the setCurrentIndex below from re-entering this handler.
    if (restoring_tab_ || index < 0) return;
    // Updates the list's enabled state at once rather than waiting for the timer.
    follow_running_state();
    if (state_->running.load()) {
        // The page cannot change while an operation runs.
        restoring_tab_ = true;
        // Switches back to the last accepted page. currentChanged fires synchronously here, which
        // is why the flag is set around it.
        tabs_->setCurrentIndex(current_page_);
        restoring_tab_ = false;
        return;
    }
    current_page_ = index;
}

void MainWindow::follow_running_state() {
    const bool idle = state_->running.load() == 0;
    // setEnabled is called only on a change, so the 150 ms poll does nothing while the state stays
    // the same.
    if (output_type_->isEnabled() != idle) output_type_->setEnabled(idle);
}

void MainWindow::show_display_state() {
    status_->setText(QString("显示类型 %1    频谱条宽度 %2")
                         .arg(display_.display_mode.load())
                         .arg(display_.bar_width.load()));
}

LParam MainWindow::on_message(unsigned msg, WParam wparam, LParam lparam) {
    if (msg != kMsgEngine) return 0;
    // The output manager needs 98 in both parameters; the colour request only needs 8886 in the
    // first.
    if (wparam == kRequestOutputFinished && lparam == kRequestOutputFinished) {
        show_output_manager();
    } else if (wparam == kRequestApplyColour) {
        apply_colour_scheme();
    }
    return 0;
}

void MainWindow::show_output_manager() {
    // Created once on first use. QPointer becomes null if the manager is destroyed elsewhere, and
    // then it is created again on the next request.
    if (!output_manager_ && hooks_.make_output_manager)
        output_manager_ = hooks_.make_output_manager(this);
    if (!output_manager_) return;
    output_manager_->show();
    output_manager_->raise();
    output_manager_->activateWindow();
}

void MainWindow::apply_colour_scheme() {
    // The colour window's pick is copied into settings first, so the scheme below and save_colour
    // at exit both use it.
    if (colour_window_) settings_->ui_colour = colour_window_->current_colour();
    scheme_ = colour_scheme_from(settings_->ui_colour);
    const QString sheet = skin_style_sheet(scheme_);
    setStyleSheet(sheet);
    if (colour_window_) colour_window_->restyle(sheet);
    if (output_manager_) output_manager_->setStyleSheet(sheet);
    // Tab icons are redrawn in the new scheme's ui_colour.
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->setTabIcon(i, page_icon(kPages[i].icon, scheme_.ui_colour));
    // Rebuilds the list and selects settings output_type again.
    fill_output_types();
    update();
}

bool MainWindow::hide_to_tray() {
    // The previous tray icon is removed first, so repeated hides leave a single icon.
    delete tray_;
    tray_ = nullptr;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        message_box("创建Tray icon 初始化失败", "Varnomp3录音混音器", PromptButtons::kOk,
                    PromptIcon::kWarning);
        return false;
    }
    tray_ = new QSystemTrayIcon(program_icon(), this);
    tray_->setToolTip("Varnomp3录音混音器");
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::DoubleClick) tray_double_click();
            });
    tray_->show();
    hide();
    // tray_double_click reads shown_ to toggle the window between hidden and shown.
    shown_ = false;
    return true;
}

void MainWindow::tray_double_click() {
    if (shown_) {
        hide();
        shown_ = false;
    } else {
        showNormal();
        raise();
        activateWindow();
        shown_ = true;
    }
}

void MainWindow::show_about() {
    QDialog box(this);
    box.setWindowTitle("关于 karivo");
    // Copies the window's style sheet and object name, so the dialog is skinned like the main
    // window.
    box.setStyleSheet(styleSheet());
    box.setObjectName("skinned");
    auto* layout = new QHBoxLayout(&box);
    auto* logo = new QLabel(&box);
    logo->setPixmap(program_icon().pixmap(64, 64));
    auto* text =
        new QLabel(QString("<b>%1</b><br><br>录音、录混、多路MP3混音与格式转换。<br>"
                           "输出 MP3、WAV、FLV、AVI 与自播放文件。<br><br>Orlenda多媒体软件")
                       .arg(kWindowTitle),
                   &box);
    auto* ok = new QPushButton("确定", &box);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto* right = new QVBoxLayout;
    right->addWidget(text);
    right->addWidget(ok, 0, Qt::AlignRight);
    layout->addWidget(logo, 0, Qt::AlignTop);
    layout->addLayout(right);
    box.exec();
}

void MainWindow::open_help() {
    // Looks for help/index.html in the executable's directory.
    const QString page = QString::fromStdString(executable_dir() + "help/index.html");
    if (!QFile::exists(page)) {
        message_box("找不到帮助文件 " + page.toStdString(), kProductTitle, PromptButtons::kOk,
                    PromptIcon::kWarning);
        return;
    }
    open_link(QUrl::fromLocalFile(page).toString());
}

void MainWindow::open_link(const QString& url) {
    // Tries the desktop's handler for the URL first.
    if (QDesktopServices::openUrl(QUrl(url))) return;
    // No handler for the link's kind: try the user's browser with the link.
    const QByteArray browser = qgetenv("BROWSER");
    // Tries $BROWSER and then x-www-browser. If BROWSER is unset, its name is empty and is
    // skipped.
    for (const QString& program : {QString::fromLocal8Bit(browser), QString("x-www-browser")}) {
        if (!program.isEmpty() && QProcess::startDetached(program, {url})) return;
    }
    message_box("Unable to open hyperlink:\n\nNo application is registered to open " +
                    url.toStdString() + ".",
                kProductTitle, PromptButtons::kOk, PromptIcon::kWarning);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    // Draws a 1-pixel border in the shade colour darkened by 12. It is inset by one pixel on the
    // right and bottom so it stays inside the widget.
    p.setPen(to_qcolor(color_darken(scheme_.ui_shade, 12)));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // exit_sequence sets exiting_ before its own close(), so that close is accepted here. Every
    // other close is turned into the exit sequence.
    if (exiting_) {
        event->accept();
        return;
    }
    event->ignore();
    exit_sequence();
}

bool MainWindow::exit_sequence() {
    // A repeated call, e.g. from close() below reaching closeEvent, returns at once.
    if (exiting_) return true;
    if (state_->running.load()) {
        if (message_box("VarnoMP3录音混音器还在运行，是否退出", kProductTitle,
                        PromptButtons::kYesNo, PromptIcon::kQuestion) != PromptAnswer::kYes)
            return false;
        // Clears the shared flag so the worker stops. The nested loop then keeps the UI responsive
        // for 500 ms.
        state_->running.store(0);
        // Gives the worker time to see the flag, without blocking the event loop.
        QEventLoop wait;
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // From here on closeEvent accepts, and the following steps release hooks and child windows
    // before close().
    exiting_ = true;
    if (hooks_.capture_ring_free) hooks_.capture_ring_free();
    if (output_manager_) {
        output_manager_->close();
        delete output_manager_;
    }
    if (hooks_.free_work_buffer) hooks_.free_work_buffer();
    if (colour_window_) {
        // The colour is read before the window is deleted, and save_colour stores it.
        settings_->ui_colour = colour_window_->current_colour();
        delete colour_window_;
        colour_window_ = nullptr;
    }
    save_colour(*settings_);
    delete tray_;
    tray_ = nullptr;
    close();
    // main connects this signal to QApplication::quit. Quit-on-last-window is off there, so
    // closing the window alone would not end the program.
    emit exited();
    return true;
}

}  // namespace karivo
