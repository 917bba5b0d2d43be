/*
 * Covers three platform helpers: the shared-library loader, the program-folder lookup and the
 * prompt layer. The loader is pointed at a system library's folder through KARIVO_LIB_DIR, then
 * checked for symbol lookup, unload and failure text. program_dir is checked against KARIVO_HOME
 * and against its fallback under XDG_CONFIG_HOME. Prompts go to a scripted prompter that replays
 * queued answers and records the message boxes shown. Tests that change an environment variable or
 * the installed prompter put it back before they end.
 */
#include "platform/library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/program_dir.h"
#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

TEST(Library, LoadsFromOverriddenFolderAndFindsSymbols) {
    // libm is on every machine; point the loader at its folder.
    std::string out;
    // Asks the loader cache for libm.so.6 and resolves symlinks to its real folder. The load below
    // then goes through that folder.
    ASSERT_EQ(
        test::run_command(
            "dirname $(readlink -f $(ldconfig -p | awk '/libm.so.6 /{print $NF; exit}'))", &out),
        0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    setenv("KARIVO_LIB_DIR", out.c_str(), 1);
    Library lib;
    ASSERT_TRUE(lib.load("libm.so.6")) << lib.error();
    EXPECT_NE(lib.symbol("cos"), nullptr);
    EXPECT_EQ(lib.symbol("no_such_function_here"), nullptr);
    lib.unload();
    // After unload, lookups return null even for a name that was found before.
    EXPECT_EQ(lib.symbol("cos"), nullptr);
    unsetenv("KARIVO_LIB_DIR");
}

// A failed load leaves the object unloaded, sets a non-empty error text and makes every symbol
// lookup return null.
TEST(Library, MissingFileFailsWithText) {
    Library lib;
    EXPECT_FALSE(lib.load("libdoes-not-exist.so"));
    EXPECT_FALSE(lib.loaded());
    EXPECT_FALSE(lib.error().empty());
    EXPECT_EQ(lib.symbol("x"), nullptr);
}

TEST(ProgramDir, HomeOverridesAndUnwritableFallsBackToConfig) {
    // KARIVO_HOME and XDG_CONFIG_HOME come from getenv and are used directly as strings, so the
    // test environment must set both.
    std::string home = getenv("KARIVO_HOME");
    // program_dir adds a trailing slash to a KARIVO_HOME given without one. fresh_dir's result
    // already ends in a slash, so it compares equal as is.
    EXPECT_EQ(program_dir(), home + "/");
    std::string dir = test::fresh_dir("ro");
    setenv("KARIVO_HOME", dir.c_str(), 1);
    EXPECT_EQ(program_dir(), dir);
    // A home that cannot be created (under /proc) falls back to the user's config folder.
    setenv("KARIVO_HOME", "/proc/karivo-cannot-exist", 1);
    EXPECT_EQ(program_dir(), std::string(getenv("XDG_CONFIG_HOME")) + "/karivo/");
    setenv("KARIVO_HOME", home.c_str(), 1);
    EXPECT_EQ(executable_dir().back(), '/');
}

TEST(Prompt, ScriptedPrompterRecordsAndAnswers) {
    ScriptedPrompter scripted;
    scripted.answers = {PromptAnswer::kNo};
    scripted.file_answers = {"/tmp/a.mp3"};
    Prompter* previous = prompt_install(&scripted);
    EXPECT_EQ(message_box("确定退出?", "VarnoMP3录音混音器", PromptButtons::kYesNo),
              PromptAnswer::kNo);
    // Only one answer was queued, so this second box finds the queue empty and gets kYes. In the
    // same way, the empty file queue yields an empty path below.
    EXPECT_EQ(message_box("x", "t", PromptButtons::kYesNo), PromptAnswer::kYes);
    EXPECT_EQ(open_file_dialog("open", {{"MP3", "*.mp3"}}), "/tmp/a.mp3");
    EXPECT_EQ(open_file_dialog("open", {}), "");
    prompt_install(previous);
    // Only the two message boxes were recorded; the two file dialogs did not add to shown.
    ASSERT_EQ(scripted.shown.size(), 2u);
    EXPECT_EQ(scripted.shown[0].text, "确定退出?");
    EXPECT_EQ(scripted.shown[0].title, "VarnoMP3录音混音器");
}

}  // namespace
}  // namespace karivo
