// The settings page on the offscreen platform: lists, reactions, save and refusal.
#include "app/settings_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "platform/ini.h"
#include "platform/program_dir.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::ProgramRun;

// Reads an integer back from orvandi.ini in the given home folder, so a test checks what the page
// wrote to disk and not only what it holds in memory.
int stored(const std::string& home, const char* key) {
    return ini_get_int_in(home + "orvandi.ini", kSettingsSection, key);
}

std::string stored_text(const std::string& home, const char* key) {
    // The buffer starts zeroed, so the result is a terminated string even when nothing is copied
    // into it.
    char buf[256] = {};
    ini_get_string_in(home + "orvandi.ini", kSettingsSection, key, buf, sizeof buf);
    return buf;
}

void select_text(QComboBox* list, const QString& text) {
    const int i = list->findText(text);
    // A missing entry fails the test and names the text. ASSERT only returns from this helper, so
    // the list keeps its old selection and the calling test goes on.
    ASSERT_GE(i, 0) << text.toStdString();
    list->setCurrentIndex(i);
}

// Seeds the settings section before the program starts, then checks that each control shows the
// stored choice. Keys left out, such as the ABR rate and the output folder, appear with their
// defaults: 100 and the program folder.
TEST(SettingsPage, ShowsTheStoredValues) {
    const std::string home = test::fresh_dir("home");
    test::write_text(home + "orvandi.ini",
                     std::string("[") + kSettingsSection +
                         "]\n录音混音MP3音频模式=2\n录音混音MP3恒定速率=144\n"
                         "录音混音MP3可变速率最大值=33\n录音混音MP3编码类型=1\n"
                         "录音混音MP3音频通道数=1\n录音混音MP3音频通道模式=2\n"
                         "录音混音MP3音频采样速率=12000\n");
    ProgramRun run(home);
    SettingsPage* p = run.window->settings_page();
    EXPECT_EQ(p->version_list()->currentText(), "MPEG2.5 MP3");
    // The stored version offers 14 constant rates, the lowest being 8K.
    EXPECT_EQ(p->cbr_list()->count(), 14);
    EXPECT_EQ(p->cbr_list()->itemText(0), "8K bps");
    EXPECT_EQ(p->cbr_list()->currentText(), "144K bps");
    EXPECT_EQ(p->vbr_min_list()->currentText(), "32K bps");
    // A stored rate that is absent from the list leaves no selection instead of picking a nearby
    // rate.
    EXPECT_EQ(p->vbr_max_list()->currentIndex(), -1);  // 33 is no rate of the version
    EXPECT_EQ(p->sample_rate_list()->currentText(), "12000");
    EXPECT_EQ(p->channels_list()->currentText(), "单通道");
    // The mono list is enabled only because the stored channel count is single channel.
    EXPECT_TRUE(p->mono_list()->isEnabled());
    EXPECT_EQ(p->mono_list()->currentText(), "双通道取右通道");
    EXPECT_EQ(p->quality_list()->currentText(), "4级[一般级别]");
    EXPECT_EQ(p->abr_edit()->text(), "100");
    EXPECT_EQ(p->path_edit()->text().toStdString(), program_dir());
    // VBR enables the quality and both limit lists only.
    EXPECT_FALSE(p->cbr_list()->isEnabled());
    EXPECT_TRUE(p->quality_list()->isEnabled());
    EXPECT_TRUE(p->vbr_min_list()->isEnabled());
    EXPECT_TRUE(p->vbr_max_list()->isEnabled());
    EXPECT_FALSE(p->abr_edit()->isEnabled());
    EXPECT_EQ(p->choose_button()->toolTip(), "选择录音混音后输出的文件路径");
    EXPECT_EQ(p->save_button()->toolTip(), "设置参数保持并有效");
    // Index 3 is the settings tab, so the screenshot shows this page.
    run.window->tabs()->setCurrentIndex(3);
    test::save_screenshot(run.window.get(), "settings_page_vbr");
}

TEST(SettingsPage, ReactionsEnableTheControlsOfTheChoice) {
    ProgramRun run;
    SettingsPage* p = run.window->settings_page();
    // A fresh run starts in stereo, where the mono choice does not apply.
    EXPECT_FALSE(p->mono_list()->isEnabled());  // stereo
    p->channels_list()->setCurrentIndex(1);
    EXPECT_TRUE(p->mono_list()->isEnabled());
    p->channels_list()->setCurrentIndex(0);
    EXPECT_FALSE(p->mono_list()->isEnabled());
    // Mode indexes 0, 1 and 2 are CBR, VBR and ABR. Each row lists which controls must be enabled
    // after that mode is chosen.
    struct {
        int mode;
        bool cbr, vbr, abr;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}};
    for (const auto& c : cases) {
        p->mode_list()->setCurrentIndex(c.mode);
        EXPECT_EQ(p->cbr_list()->isEnabled(), c.cbr) << c.mode;
        EXPECT_EQ(p->quality_list()->isEnabled(), c.vbr) << c.mode;
        EXPECT_EQ(p->vbr_min_list()->isEnabled(), c.vbr) << c.mode;
        EXPECT_EQ(p->vbr_max_list()->isEnabled(), c.vbr) << c.mode;
        EXPECT_EQ(p->abr_edit()->isEnabled(), c.abr) << c.mode;
    }
}

TEST(SettingsPage, VersionSwitchRefillsAndKeepsOrResetsTheSelections) {
    ProgramRun run;
    SettingsPage* p = run.window->settings_page();
    select_text(p->cbr_list(), "320K bps");
    select_text(p->vbr_min_list(), "40K bps");
    select_text(p->vbr_max_list(), "256K bps");
    select_text(p->sample_rate_list(), "32000");
    // Switching the version refills every rate list. A selection the new version still offers is
    // kept; otherwise a fallback is picked. Here 320K and 256K are missing, so both fall to 128K,
    // while 40K survives and the sample rate drops to 22050 out of three entries.
    p->version_list()->setCurrentIndex(1);
    EXPECT_EQ(p->cbr_list()->itemText(0), "8K bps");
    EXPECT_EQ(p->cbr_list()->currentText(), "128K bps");      // 320 is gone
    EXPECT_EQ(p->vbr_min_list()->currentText(), "40K bps");   // kept
    EXPECT_EQ(p->vbr_max_list()->currentText(), "128K bps");  // 256 is gone
    EXPECT_EQ(p->sample_rate_list()->currentText(), "22050");
    EXPECT_EQ(p->sample_rate_list()->count(), 3);
    select_text(p->vbr_min_list(), "8K bps");
    select_text(p->sample_rate_list(), "16000");
    // Going back, 128K exists in both versions and stays. 8K minimum and 16000 Hz are not offered,
    // so they reset to 32K and 44100.
    p->version_list()->setCurrentIndex(0);
    EXPECT_EQ(p->cbr_list()->currentText(), "128K bps");  // switching back keeps 128
    EXPECT_EQ(p->vbr_min_list()->currentText(), "32K bps");
    EXPECT_EQ(p->sample_rate_list()->currentText(), "44100");
    // The third version keeps the 32K minimum and offers 8000 Hz as its third sample rate.
    p->version_list()->setCurrentIndex(2);
    EXPECT_EQ(p->vbr_min_list()->currentText(), "32K bps");
    EXPECT_EQ(p->sample_rate_list()->itemText(2), "8000");
}

// Min above max in VBR mode makes the whole save fail. The ABR edit changed in the same attempt is
// not applied either: the file stays byte-identical and memory keeps mode 0 and ABR 100.
TEST(SettingsPage, InvertedVbrRangeIsRefusedWithTheMessageAndTheFileUnchanged) {
    ProgramRun run;
    SettingsPage* p = run.window->settings_page();
    const std::string before = test::read_text(run.home + "orvandi.ini");
    p->mode_list()->setCurrentIndex(1);
    select_text(p->vbr_min_list(), "64K bps");
    select_text(p->vbr_max_list(), "32K bps");
    p->abr_edit()->setText("300");
    // The test prompter records the message instead of showing a box, which is why exactly one
    // entry is expected.
    QTest::mouseClick(p->save_button(), Qt::LeftButton);
    ASSERT_EQ(run.prompter.shown.size(), 1u);
    EXPECT_EQ(run.prompter.shown[0].text, "MP3可变速率(VBR)的最小编码速率不能大于最大编码速率");
    EXPECT_EQ(run.prompter.shown[0].title, "VarnoMP3录音混音器");
    EXPECT_EQ(test::read_text(run.home + "orvandi.ini"), before);
    EXPECT_EQ(run.settings.mp3_mode, 0);
    EXPECT_EQ(run.settings.mp3_abr_kbps, 100);
}

TEST(SettingsPage, SavedFolderIsUsedByTheRunAndNotWritten) {
    ProgramRun run;
    SettingsPage* p = run.window->settings_page();
    const std::string chosen = test::fresh_dir("outputs");
    // "选择" puts the chosen file's folder into the edit; nothing applies yet.
    run.prompter.file_answers = {chosen + "song.MP3"};
    QTest::mouseClick(p->choose_button(), Qt::LeftButton);
    EXPECT_EQ(p->path_edit()->text().toStdString(), chosen);
    EXPECT_EQ(run.settings.output_dir, program_dir());
    run.window->output_type_list()->setCurrentIndex(1);
    p->mode_list()->setCurrentIndex(2);
    p->abr_edit()->setText("256");
    QTest::mouseClick(p->save_button(), Qt::LeftButton);
    EXPECT_TRUE(run.prompter.shown.empty());
    EXPECT_EQ(run.settings.output_dir, chosen);
    EXPECT_EQ(run.settings.mp3_mode, 2);
    EXPECT_EQ(run.settings.mp3_abr_kbps, 256);
    EXPECT_EQ(stored(run.home, kKeyAbr), 256);
    EXPECT_EQ(stored(run.home, kKeyOutputType), 1);
    // The saved folder applies to the running settings only, so the file still holds the program
    // folder.
    EXPECT_EQ(stored_text(run.home, kKeyOutputDir), program_dir());
}

TEST(SettingsPage, AbrEditTakesOnlyUnsignedNumbers) {
    ProgramRun run;
    // Mode 2 enables the edit so the typed keys reach it. The minus sign and the letter are
    // dropped, leaving only the digits.
    run.window->settings_page()->mode_list()->setCurrentIndex(2);
    QLineEdit* abr = run.window->settings_page()->abr_edit();
    abr->clear();
    QTest::keyClicks(abr, "-12a3");
    EXPECT_EQ(abr->text(), "123");
}

}  // namespace
}  // namespace karivo
