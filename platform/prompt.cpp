/*
 * Forwards message boxes and file dialogs to the installed Prompter. The Prompter is read from an
 * atomic pointer on every call, and a built-in stderr prompter is used when none is installed. The
 * stderr prompter prints "title: text" and takes the affirmative answer. ScriptedPrompter, for
 * tests, records each message box and hands out answers front first from its vectors under one
 * file-wide mutex. When its answers run out, it falls back to the same default answers as the
 * stderr prompter.
 */
#include "platform/prompt.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace karivo {

namespace {

// Without an installed prompter (CLI, headless use) message boxes go to stderr and
// take the affirmative answer; file dialogs are cancelled.
class StderrPrompter : public Prompter {
public:
    PromptAnswer message_box(const std::string& text, const std::string& title,
                             PromptButtons buttons, PromptIcon) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        // kOkCancel and kOk both give kOk; only kYesNo gives kYes.
        return buttons == PromptButtons::kYesNo ? PromptAnswer::kYes : PromptAnswer::kOk;
    }
    std::string open_file_dialog(const std::string&, const std::vector<FileFilter>&,
                                 const std::string&) override {
        return "";
    }
    std::string save_file_dialog(const std::string&, const std::vector<FileFilter>&,
                                 const std::string&) override {
        return "";
    }
};

StderrPrompter g_stderr_prompter;
std::atomic<Prompter*> g_prompter{nullptr};

// The pointer is re-read on every call, so an install takes effect on the next prompt. The
// prompter is not owned and must outlive its installation.
Prompter& current() {
    Prompter* p = g_prompter.load();
    return p ? *p : g_stderr_prompter;
}

}  // namespace

// Returns the previous pointer so the caller can put it back. nullptr makes current() fall back to
// the stderr prompter.
Prompter* prompt_install(Prompter* prompter) { return g_prompter.exchange(prompter); }

PromptAnswer message_box(const std::string& text, const std::string& title, PromptButtons buttons,
                         PromptIcon icon) {
    return current().message_box(text, title, buttons, icon);
}

std::string open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                             const std::string& start_dir) {
    return current().open_file_dialog(title, filters, start_dir);
}

std::string save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                             const std::string& start_path) {
    return current().save_file_dialog(title, filters, start_path);
}

namespace {
// A single mutex shared by every ScriptedPrompter instance, guarding their recorded and queued
// vectors.
std::mutex g_scripted_mutex;  // message boxes may come from worker threads
}

PromptAnswer ScriptedPrompter::message_box(const std::string& text, const std::string& title,
                                           PromptButtons buttons, PromptIcon) {
    std::lock_guard<std::mutex> lock(g_scripted_mutex);
    // Recorded whether the answer comes from the queue or from the default.
    shown.push_back({text, title});
    if (!answers.empty()) {
        PromptAnswer a = answers.front();
        // Front first: answers {kNo, kYes} give kNo, then kYes, then the defaults.
        answers.erase(answers.begin());
        return a;
    }
    return buttons == PromptButtons::kYesNo ? PromptAnswer::kYes : PromptAnswer::kOk;
}

std::string ScriptedPrompter::open_file_dialog(const std::string&, const std::vector<FileFilter>&,
                                               const std::string&) {
    std::lock_guard<std::mutex> lock(g_scripted_mutex);
    if (file_answers.empty()) return "";
    std::string a = file_answers.front();
    file_answers.erase(file_answers.begin());
    return a;
}

// Save dialogs draw from the same file_answers queue as open dialogs, so answers are consumed in
// call order across both kinds. The lock is taken inside open_file_dialog, not here.
std::string ScriptedPrompter::save_file_dialog(const std::string& title,
                                               const std::vector<FileFilter>& filters,
                                               const std::string& start_path) {
    return open_file_dialog(title, filters, start_path);
}

}  // namespace karivo
