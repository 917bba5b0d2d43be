// karivo-cli settings: repairs the file as the program's start does and prints
// every value.
#include <gtest/gtest.h>

#include <string>

#include "engine/settings.h"
#include "platform/ini.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// The stored rate of 44100 is repaired to 22050 both in the printout and in the file, and keys
// missing from the file are written with their defaults, such as VBR quality 4.
TEST(SettingsCli, RepairsTheFileAndPrintsEveryValue) {
    const std::string home = test::fresh_dir("cli");
    test::write_text(home + "orvandi.ini", std::string("[") + kSettingsSection +
                                               "]\n录音混音MP3音频模式=1\n"
                                               "录音混音MP3音频采样速率=44100\n"
                                               "软件界面颜色=4732936\n");
    std::string out;
    // stderr is merged into the output, so a failing run shows its messages in the assertion.
    const int rc = test::run_command(
        "'" + test::bin_dir() + "karivo-cli' --home '" + home + "' settings 2>&1", &out);
    ASSERT_EQ(rc, 0) << out;
    const std::string lines[] = {
        "录音混音MP3音频模式 = 1",
        "录音混音MP3音频采样速率 = 22050",
        "软件界面颜色 = 4732936  (ui_colour R 72 G 56 B 8)",
        "录音混音MP3恒定速率 = 128",
        "录音混音MP3平均编码速率 = 100",
        "录音混音MP3保存路径 = " + home,
    };
    // Each expected line only has to appear somewhere in the output; the colour 4732936 is printed
    // with its parts R 72, G 56 and B 8.
    for (const std::string& line : lines) EXPECT_NE(out.find(line), std::string::npos) << line;
    const std::string ini = home + "orvandi.ini";
    EXPECT_EQ(ini_get_int_in(ini, kSettingsSection, kKeySampleRate), 22050);
    EXPECT_EQ(ini_get_int_in(ini, kSettingsSection, kKeyVbrQuality), 4);

    // An extra argument after settings makes the command exit with status 2.
    EXPECT_EQ(test::run_command("'" + test::bin_dir() + "karivo-cli' settings extra 2>/dev/null"),
              2);
}

}  // namespace
}  // namespace karivo
