/*
 * Implements the prompter's message box and file dialogs with Qt widgets, callable from any
 * thread. Each call goes through on_ui_thread. On the thread that owns ui_object_ it runs
 * directly; otherwise it is queued there with a blocking call and the caller waits for the result.
 * Dialogs are parented to parent_, which main sets to the main window.
 */
#include "app/qt_prompter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace karivo {

// ui_object_ belongs to the constructing thread, and on_ui_thread treats that thread as the UI
// thread.
QtPrompter::QtPrompter(QWidget* parent) : parent_(parent), ui_object_(new QObject) {}

QtPrompter::~QtPrompter() { delete ui_object_; }

template <typename Fn>
auto QtPrompter::on_ui_thread(Fn fn) -> decltype(fn()) {
    // The direct branch is needed because a blocking queued call from the object's own thread
    // would wait on itself.
    if (QThread::currentThread() == ui_object_->thread()) return fn();
    // Value-initialised so a result exists before the lambda writes it. Capturing by reference
    // works because the caller blocks until the lambda has run.
    decltype(fn()) result{};
    QMetaObject::invokeMethod(
        ui_object_, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Turns each filter into Qt's "label (patterns)" form, with semicolons in the patterns replaced by
// spaces, and joins the filters with ";;", e.g. label Audio with patterns *.mp3;*.wav gives "Audio
// (*.mp3 *.wav)".
QString qt_filter_text(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& f : filters) {
        QString patterns = QString::fromStdString(f.patterns);
        patterns.replace(';', ' ');
        QString label = QString::fromStdString(f.label);
        // Labels that already name their patterns are kept as they are.
        parts << (label.contains('(') ? label : label + " (" + patterns + ")");
    }
    return parts.join(";;");
}

PromptAnswer QtPrompter::message_box(const std::string& text, const std::string& title,
                                     PromptButtons buttons, PromptIcon icon) {
    return on_ui_thread([&]() -> PromptAnswer {
        QMessageBox box(parent_);
        box.setWindowTitle(QString::fromStdString(title));
        box.setText(QString::fromStdString(text));
        switch (icon) {
            case PromptIcon::kInformation:
                box.setIcon(QMessageBox::Information);
                break;
            case PromptIcon::kWarning:
                box.setIcon(QMessageBox::Warning);
                break;
            case PromptIcon::kError:
                box.setIcon(QMessageBox::Critical);
                break;
            case PromptIcon::kQuestion:
                box.setIcon(QMessageBox::Question);
                break;
            case PromptIcon::kNone:
                break;
        }
        switch (buttons) {
            case PromptButtons::kOk:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            case PromptButtons::kOkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case PromptButtons::kYesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
        }
        switch (box.exec()) {
            case QMessageBox::Ok:
                return PromptAnswer::kOk;
            case QMessageBox::Cancel:
                return PromptAnswer::kCancel;
            case QMessageBox::Yes:
                return PromptAnswer::kYes;
            case QMessageBox::No:
                return PromptAnswer::kNo;
            // Closing the box without a button, e.g. with Escape or the title bar, lands here: a
            // Yes/No box answers No, any other answers Cancel.
            default:
                return buttons == PromptButtons::kYesNo ? PromptAnswer::kNo : PromptAnswer::kCancel;
        }
    });
}

std::string QtPrompter::open_file_dialog(const std::string& title,
                                         const std::vector<FileFilter>& filters,
                                         const std::string& start_dir) {
    return on_ui_thread([&]() -> std::string {
        // An empty string means the user cancelled, because getOpenFileName returns an empty name
        // then.
        return QFileDialog::getOpenFileName(parent_, QString::fromStdString(title),
                                            QString::fromStdString(start_dir),
                                            qt_filter_text(filters))
            .toStdString();
    });
}

std::string QtPrompter::save_file_dialog(const std::string& title,
                                         const std::vector<FileFilter>& filters,
                                         const std::string& start_path) {
    return on_ui_thread([&]() -> std::string {
        // As with opening, an empty result means the dialog was cancelled.
        return QFileDialog::getSaveFileName(parent_, QString::fromStdString(title),
                                            QString::fromStdString(start_path),
                                            qt_filter_text(filters))
            .toStdString();
    });
}

}  // namespace karivo
