// Message boxes and file dialogs through Qt, callable from any thread: calls from
// a worker run on the UI thread and the worker waits for the answer.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/prompt.h"

namespace karivo {

class QtPrompter : public Prompter {
public:
    // Create on the UI thread. parent (may be null) is the dialogs' owner window.
    explicit QtPrompter(QWidget* parent = nullptr);
    ~QtPrompter() override;
    void set_parent(QWidget* parent) { parent_ = parent; }

    PromptAnswer message_box(const std::string& text, const std::string& title,
                             PromptButtons buttons, PromptIcon icon) override;
    std::string open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                 const std::string& start_dir) override;
    std::string save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                 const std::string& start_path) override;

private:
    template <typename Fn>
    auto on_ui_thread(Fn fn) -> decltype(fn());

    QPointer<QWidget> parent_;
    QObject* ui_object_;  // marks the UI thread; owned
};

// "MP3 File (*.MP3 *.mp3);;All files (*)": Qt's filter text for a list of filters.
QString qt_filter_text(const std::vector<FileFilter>& filters);

}  // namespace karivo
