// Message boxes and file dialogs, callable from any thread. The program installs
// a Qt implementation; tests and the CLI install a scripted or printing one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace karivo {

enum class PromptButtons { kOk, kOkCancel, kYesNo };
enum class PromptIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class PromptAnswer { kInvalid = 0, kOk, kCancel, kYes, kNo };

struct FileFilter {
    std::string label;     // "MP3文件 (*.mp3)"
    std::string patterns;  // "*.mp3;*.MP3"
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer message_box(const std::string& text, const std::string& title,
                                     PromptButtons buttons, PromptIcon icon) = 0;
    // Returns "" when the user cancels.
    virtual std::string open_file_dialog(const std::string& title,
                                         const std::vector<FileFilter>& filters,
                                         const std::string& start_dir) = 0;
    virtual std::string save_file_dialog(const std::string& title,
                                         const std::vector<FileFilter>& filters,
                                         const std::string& start_path) = 0;
};

// Installs the implementation; the previous one is returned. nullptr restores the
// default, which prints message boxes to stderr and answers kOk/kYes, and cancels
// file dialogs.
Prompter* prompt_install(Prompter* prompter);

PromptAnswer message_box(const std::string& text, const std::string& title,
                         PromptButtons buttons = PromptButtons::kOk,
                         PromptIcon icon = PromptIcon::kInformation);
std::string open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                             const std::string& start_dir = "");
std::string save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                             const std::string& start_path = "");

// A prompter for tests: records every message box and answers from a queue.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        std::string text;
        std::string title;
    };
    std::vector<Shown> shown;               // every message box, in order
    std::vector<PromptAnswer> answers;      // consumed front first; default kOk/kYes
    std::vector<std::string> file_answers;  // consumed front first; default ""

    PromptAnswer message_box(const std::string& text, const std::string& title,
                             PromptButtons buttons, PromptIcon icon) override;
    std::string open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                 const std::string& start_dir) override;
    std::string save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                 const std::string& start_path) override;
};

// A scripted prompter that installs itself for its lifetime and then restores the
// one before it (tests).
class ScopedScriptedPrompter : public ScriptedPrompter {
public:
    ScopedScriptedPrompter() : previous_(prompt_install(this)) {}
    ~ScopedScriptedPrompter() override { prompt_install(previous_); }
    ScopedScriptedPrompter(const ScopedScriptedPrompter&) = delete;
    ScopedScriptedPrompter& operator=(const ScopedScriptedPrompter&) = delete;

private:
    Prompter* previous_;
};

}  // namespace karivo
