// load_settings: what loads from each stored value and what is written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "engine/settings.h"
#include "platform/ini.h"
#include "platform/program_dir.h"
#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// The value each key receives when load_settings finds no file; 538680 splits into red 8, green 56
// and blue 56, with red in the high byte.
const std::map<std::string, int> kDefaults = {
    {kKeyDisplayMode, 1}, {kKeyUiColour, 538680},  {kKeyMp3Mode, 0},    {kKeyVbrQuality, 4},
    {kKeyVbrMin, 32},     {kKeyVbrMax, 128},       {kKeyAbr, 100},      {kKeyCbr, 128},
    {kKeyMpegVersion, 0}, {kKeySampleRate, 44100}, {kKeyOutputType, 0}, {kKeySaveMode, 0},
    {kKeyMp3Method, 0},   {kKeyChannels, 2},       {kKeyMonoSource, 0},
};

class SettingsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::fresh_dir("home");
        setenv("KARIVO_HOME", home_.c_str(), 1);
        // Read after KARIVO_HOME is set, so store, stored and load_settings all work on a file
        // inside this test's own folder.
        ini_ = ini_default_path();
    }
    // Writes a file holding exactly these keys.
    void store(const std::map<std::string, std::string>& values) {
        // Replaces the whole file, so any key missing from values is absent and load_settings has
        // to supply it.
        std::string text = std::string("[") + kSettingsSection + "]\n";
        for (const auto& [k, v] : values) text += k + "=" + v + "\n";
        test::write_text(ini_, text);
    }
    int stored(const char* key) { return ini_get_int(kSettingsSection, key); }
    std::string stored_text(const char* key) {
        // Zeroed so that a failed read returns an empty string.
        char buf[256] = {};
        ini_get_string(kSettingsSection, key, buf, sizeof buf);
        return buf;
    }
    std::string home_, ini_;
};

TEST_F(SettingsLoad, FirstStartWritesEveryKeyWithItsDefault) {
    Settings s;
    load_settings(&s);
    for (const auto& [key, value] : kDefaults) EXPECT_EQ(stored(key.c_str()), value) << key;
    // On first start the output folder is written as the program's own folder.
    EXPECT_EQ(stored_text(kKeyOutputDir), program_dir());
    EXPECT_EQ(s.output_dir, program_dir());
    EXPECT_EQ(s.display_mode, 1);
    EXPECT_EQ(colour_red(s.ui_colour), 8);
    EXPECT_EQ(colour_green(s.ui_colour), 56);
    EXPECT_EQ(colour_blue(s.ui_colour), 56);
    EXPECT_EQ(s.mp3_vbr_quality, 4);
    EXPECT_EQ(s.mp3_abr_kbps, 100);
    EXPECT_EQ(s.sample_rate, 44100);
    EXPECT_EQ(s.channels, 2);
}

// One stored value per row; the rest of the file is valid. `loaded` is what the
// block gets, `written` what the key holds afterwards.
struct Case {
    const char* key;
    const char* stored;
    std::map<std::string, std::string> others;
    // The Settings field after loading, in stored form for the colour.
    int loaded;
    // What the file holds for the key after loading, whether kept or repaired.
    int written;
};

// Maps a key to its Settings field, giving the colour in stored form so it compares with the
// integers in the cases; an unknown key fails the test and returns -999.
int field(const Settings& s, const std::string& key) {
    if (key == kKeyDisplayMode) return s.display_mode;
    if (key == kKeyUiColour) return colour_to_stored(s.ui_colour);
    if (key == kKeyMp3Mode) return s.mp3_mode;
    if (key == kKeyVbrQuality) return s.mp3_vbr_quality;
    if (key == kKeyVbrMin) return s.mp3_vbr_min_kbps;
    if (key == kKeyVbrMax) return s.mp3_vbr_max_kbps;
    if (key == kKeyAbr) return s.mp3_abr_kbps;
    if (key == kKeyCbr) return s.mp3_cbr_kbps;
    if (key == kKeyMpegVersion) return s.mpeg_version;
    if (key == kKeySampleRate) return s.sample_rate;
    if (key == kKeyOutputType) return s.output_type;
    if (key == kKeySaveMode) return s.save_mode;
    if (key == kKeyMp3Method) return s.mp3_method;
    if (key == kKeyChannels) return s.channels;
    if (key == kKeyMonoSource) return s.mono_source;
    ADD_FAILURE() << "no field for " << key;
    return -999;
}

TEST_F(SettingsLoad, StoredValuesLoadAndRepairKeyByKey) {
    // Out-of-range values load as the default and that default is written back. The fallback
    // sample rate follows the stored version: 44100 for 0, 22050 for 1 and 11025 for 2. CBR 320 is
    // kept at version 0 but refused at version 1, while 144 is kept at version 2.
    const Case cases[] = {
        {kKeyDisplayMode, "4", {}, 4, 4},
        {kKeyDisplayMode, "5", {}, 1, 1},
        {kKeyUiColour, "-5", {}, 538680, 538680},
        {kKeyUiColour, "16777217", {}, 538680, 538680},
        {kKeyUiColour, "4732936", {}, 4732936, 4732936},
        {kKeyUiColour, "16777216", {}, 0, 16777216},  // one past white reads as black
        {kKeyMp3Mode, "3", {}, 0, 0},
        {kKeyVbrQuality, "10", {}, 4, 4},
        {kKeyVbrMin, "7", {}, 32, 32},
        {kKeyVbrMin, "160", {}, 160, 160},
        {kKeyVbrMax, "321", {}, 128, 128},
        {kKeyVbrMax, "33", {}, 33, 33},  // limits are range-checked only
        {kKeyAbr, "79", {}, 100, 100},
        {kKeyAbr, "320", {}, 320, 320},
        {kKeyCbr, "320", {}, 320, 320},
        {kKeyCbr, "2001", {}, 128, 128},
        {kKeyCbr, "321", {}, 128, 128},
        {kKeyCbr, "320", {{kKeyMpegVersion, "1"}}, 128, 128},
        {kKeyCbr, "144", {{kKeyMpegVersion, "2"}}, 144, 144},
        {kKeySampleRate, "44100", {{kKeyMpegVersion, "1"}}, 22050, 22050},
        {kKeySampleRate, "8000", {{kKeyMpegVersion, "2"}}, 8000, 8000},
        {kKeySampleRate, "48001", {}, 44100, 44100},
        {kKeySampleRate, "48001", {{kKeyMpegVersion, "2"}}, 11025, 11025},
        {kKeySampleRate, "0", {{kKeyMpegVersion, "1"}}, 22050, 22050},
        {kKeySampleRate, "abc", {}, 44100, 44100},
        {kKeyOutputType, "4", {}, 4, 4},
        {kKeyOutputType, "-1", {}, 0, 0},
        {kKeySaveMode, "2", {}, 0, 0},
        {kKeyMp3Method, "3", {}, 0, 0},
        {kKeyChannels, "0", {}, 2, 2},
        {kKeyChannels, "1", {}, 1, 1},
        {kKeyMonoSource, "3", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        auto values = c.others;
        // The tested key is assigned last, so it wins if others names the same key.
        values[c.key] = c.stored;
        // Each row rewrites the whole file, so rows cannot affect one another.
        store(values);
        Settings s;
        load_settings(&s);
        EXPECT_EQ(field(s, c.key), c.loaded);
        EXPECT_EQ(stored(c.key), c.written);
        // Keys given valid values are left as stored.
        for (const auto& [k, v] : c.others) EXPECT_EQ(stored(k.c_str()), std::stoi(v)) << k;
    }
}

// A folder stored without its trailing slash loads with one, but the file keeps the text as
// stored; a missing folder, or text shorter than 2 bytes, falls back to the program folder, which
// is then also written.
TEST_F(SettingsLoad, OutputFolderFallsBackToTheProgramFolder) {
    // fresh_dir paths end in "/", so the substr below drops only that slash.
    const std::string existing = test::fresh_dir("out");
    struct {
        std::string stored;
        std::string loaded;
        std::string written;
    } cases[] = {
        {existing, existing, existing},
        {existing.substr(0, existing.size() - 1), existing,
         existing.substr(0, existing.size() - 1)},
        {home_ + "gone/", program_dir(), program_dir()},
        {"/", program_dir(), program_dir()},  // shorter than 2 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store({{kKeyOutputDir, c.stored}});
        Settings s;
        load_settings(&s);
        EXPECT_EQ(s.output_dir, c.loaded);
        EXPECT_EQ(stored_text(kKeyOutputDir), c.written);
    }
}

TEST_F(SettingsLoad, ColourIsStoredRedHigh) {
    Settings s;
    s.ui_colour = colour_rgb(72, 56, 8);
    save_colour(s);
    // Red sits in the high byte: 72 * 65536 + 56 * 256 + 8 = 4732936.
    EXPECT_EQ(stored(kKeyUiColour), 4732936);
    Settings back;
    load_settings(&back);
    // Loading gives back the same colour value.
    EXPECT_EQ(back.ui_colour, s.ui_colour);
}

// Loads the block from a new file first, so the file holds every default before each save test,
// and installs a scripted prompter that records messages instead of showing them.
class SettingsSave : public SettingsLoad {
protected:
    void SetUp() override {
        SettingsLoad::SetUp();
        load_settings(&block_);
        previous_ = prompt_install(&prompter_);
    }
    // Restores the previous prompter so that later tests see it.
    void TearDown() override { prompt_install(previous_); }
    Settings block_;
    ScriptedPrompter prompter_;
    Prompter* previous_ = nullptr;
};

TEST_F(SettingsSave, InvertedVbrRangeIsRefusedAndTheFileUnchanged) {
    const std::string before = test::read_text(ini_);
    const Settings kept = block_;
    SettingsChoice c;
    c.mp3_mode_index = 1;
    // At version 0 a minimum of 64 above a maximum of 32 is inverted; the mode and ABR choices
    // would change the block if the save went ahead.
    c.vbr_min_index = bitrate_index(0, 64);
    c.vbr_max_index = bitrate_index(0, 32);
    c.abr_kbps = 200;
    EXPECT_EQ(save_settings(c, &block_), SaveResult::kVbrRangeInverted);
    ASSERT_EQ(prompter_.shown.size(), 1u);
    // Exactly one message is shown: the VBR range text, titled with the section name.
    EXPECT_EQ(prompter_.shown[0].text, kVbrRangeMessage);
    EXPECT_EQ(prompter_.shown[0].title, kSettingsSection);
    // A refused save writes nothing, so the file text and the block keep their earlier values.
    EXPECT_EQ(test::read_text(ini_), before);
    EXPECT_EQ(block_.mp3_mode, kept.mp3_mode);
    EXPECT_EQ(block_.mp3_abr_kbps, kept.mp3_abr_kbps);
}

TEST_F(SettingsSave, AppliesAndWritesTheChoiceButNotTheFolder) {
    const std::string out = test::fresh_dir("chosen");
    block_.output_type = 3;  // set by the main window's list, stored by the save
    SettingsChoice c;
    c.mpeg_version_index = 1;
    c.cbr_index = bitrate_index(1, 144);
    c.vbr_min_index = bitrate_index(1, 16);
    c.vbr_max_index = bitrate_index(1, 160);
    // Index 2 at version index 1 selects 16000 Hz.
    c.sample_rate_index = 2;
    c.channels_index = 1;
    c.mono_source_index = 2;
    c.mp3_mode_index = 2;
    c.vbr_quality_index = 9;
    c.abr_kbps = 999;  // brought into the stated range
    c.output_dir = out.substr(0, out.size() - 1);
    EXPECT_EQ(save_settings(c, &block_), SaveResult::kSaved);
    EXPECT_TRUE(prompter_.shown.empty());
    // The block takes the chosen folder with its trailing slash restored, while the file keeps the
    // program folder.
    EXPECT_EQ(block_.output_dir, out);
    EXPECT_EQ(block_.sample_rate, 16000);
    EXPECT_EQ(block_.channels, 1);
    const std::pair<const char*, int> written[] = {
        {kKeyMpegVersion, 1},    {kKeyCbr, 144},    {kKeyVbrMin, 16},    {kKeyVbrMax, 160},
        {kKeySampleRate, 16000}, {kKeyChannels, 1}, {kKeyMonoSource, 2}, {kKeyMp3Mode, 2},
        {kKeyVbrQuality, 9},     {kKeyAbr, 320},    {kKeyOutputType, 3},
    };
    for (const auto& [key, value] : written) EXPECT_EQ(stored(key), value) << key;
    EXPECT_EQ(stored_text(kKeyOutputDir), program_dir());  // the run's folder only

    Settings restarted;
    load_settings(&restarted);
    // After a restart the folder is the program's again, while the other choices persist.
    EXPECT_EQ(restarted.output_dir, program_dir());
    EXPECT_EQ(restarted.mp3_abr_kbps, 320);
    EXPECT_EQ(restarted.sample_rate, 16000);
}

TEST_F(SettingsSave, ListsWithoutSelectionStandForTheVersionChangeRates) {
    SettingsChoice c;
    c.mpeg_version_index = 0;
    // Index -1 means no selection; each list then falls back to the version 0 defaults of VBR 32
    // to 128, CBR 128 and 44100 Hz.
    c.vbr_min_index = -1;
    c.vbr_max_index = -1;
    c.cbr_index = -1;
    c.sample_rate_index = -1;
    c.abr_kbps = 12;
    c.output_dir = "/no/such/folder/";
    const std::string before_dir = block_.output_dir;
    EXPECT_EQ(save_settings(c, &block_), SaveResult::kSaved);
    EXPECT_EQ(block_.mp3_vbr_min_kbps, 32);
    EXPECT_EQ(block_.mp3_vbr_max_kbps, 128);
    EXPECT_EQ(block_.mp3_cbr_kbps, 128);
    EXPECT_EQ(block_.sample_rate, 44100);
    EXPECT_EQ(block_.output_dir, before_dir);  // a folder that does not exist is not used
    // Saving brings ABR into 80 to 320, so 999 became 320 above and 12 becomes 80 here;
    // load_settings instead replaced a stored 79 with the default 100.
    EXPECT_EQ(block_.mp3_abr_kbps, 80);
}

}  // namespace
}  // namespace karivo
