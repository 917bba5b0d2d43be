/*
 * Loads and saves the program's settings block in one ini section. load_settings checks each key
 * against its range and writes the default back for any value outside it. It then makes the CBR
 * rate and the sample rate match the loaded MPEG version and falls back to the program folder for
 * a missing or vanished output folder. save_settings turns the dialog's list indexes into values
 * through the per-version tables, refuses an inverted VBR range, and writes every setting except
 * the output folder. Colours are stored as 24-bit integers with red in the high byte.
 */
#include "engine/settings.h"

#include <sys/stat.h>

#include "platform/ini.h"
#include "platform/program_dir.h"
#include "platform/prompt.h"

namespace karivo {

namespace {

// Version 0 uses this list. Versions 1 and 2 share the next one.
constexpr int kRatesMpeg1[kRatesPerVersion] = {32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320};
constexpr int kRatesMpeg2[kRatesPerVersion] = {8,  16, 24, 32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 144, 160};
// One row per clamped version, indexed by the sample-rate list's selection.
constexpr int kSampleRates[3][kSampleRatesPerVersion] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Out-of-range versions fold to the nearest end: -1 gives 0 and 5 gives 2.
int clamp_version(int v) { return v < 0 ? 0 : (v > 2 ? 2 : v); }

// Reads an integer key; when it lies outside lo..hi the default is stored in the
// file at once and returned.
int load_int(const char* key, int lo, int hi, int fallback) {
    // For example, a display mode stored as 7 fails the 0..4 check, so 1 is written back and
    // returned.
    int v = ini_get_int(kSettingsSection, key);
    if (v < lo || v > hi) {
        ini_put_int(kSettingsSection, key, fallback);
        return fallback;
    }
    return v;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    // An empty path is rejected without calling stat.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder without its trailing separator, as it is looked up.
std::string without_last_char(const std::string& s) {
    // For example, "/music/" becomes "/music". An empty string stays empty.
    return s.empty() ? s : s.substr(0, s.size() - 1);
}

int pick(const int* list, int count, int index, int fallback) {
    // Any index outside the list, including -1 for no selection, yields the fallback.
    return index >= 0 && index < count ? list[index] : fallback;
}

}  // namespace

const int* mpeg_bitrates_kbps(int mpeg_version) {
    return clamp_version(mpeg_version) == 0 ? kRatesMpeg1 : kRatesMpeg2;
}

const int* mpeg_sample_rates_hz(int mpeg_version) {
    return kSampleRates[clamp_version(mpeg_version)];
}

// Returns -1 when the rate is absent. For example, 128 kbps is index 8 for version 0 and index 11
// for versions 1 and 2.
int bitrate_index(int mpeg_version, int kbps) {
    const int* list = mpeg_bitrates_kbps(mpeg_version);
    for (int i = 0; i < kRatesPerVersion; ++i)
        if (list[i] == kbps) return i;
    return -1;
}

int sample_rate_index(int mpeg_version, int rate_hz) {
    const int* list = mpeg_sample_rates_hz(mpeg_version);
    for (int i = 0; i < kSampleRatesPerVersion; ++i)
        if (list[i] == rate_hz) return i;
    return -1;
}

// For example, stored 0x102030 gives red 0x10, green 0x20 and blue 0x30.
std::uint32_t colour_from_stored(int stored) {
    const auto v = static_cast<std::uint32_t>(stored);
    return colour_rgb(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>(v & 0xFF));
}

int colour_to_stored(std::uint32_t colorref) {
    // The inverse of colour_from_stored: red*65536 + green*256 + blue.
    return colour_red(colorref) * 65536 + colour_green(colorref) * 256 + colour_blue(colorref);
}

void load_settings(Settings* out) {
    Settings& s = *out;
    s.display_mode = load_int(kKeyDisplayMode, 0, 4, 1);
    s.ui_colour = colour_from_stored(
        load_int(kKeyUiColour, 0, 16777216, static_cast<int>(kDefaultStoredColour)));

    s.mp3_mode = load_int(kKeyMp3Mode, 0, 2, 0);
    s.mp3_vbr_quality = load_int(kKeyVbrQuality, 0, 9, 4);
    s.mp3_vbr_min_kbps = load_int(kKeyVbrMin, 8, 160, 32);
    s.mp3_vbr_max_kbps = load_int(kKeyVbrMax, 8, 320, 128);
    s.mp3_abr_kbps = load_int(kKeyAbr, kAbrMinKbps, kAbrMaxKbps, 100);
    s.mp3_cbr_kbps = load_int(kKeyCbr, 0, 2000, 128);
    s.mpeg_version = load_int(kKeyMpegVersion, 0, 2, 0);
    s.sample_rate = load_int(kKeySampleRate, 0, 48000, 44100);
    s.output_type = load_int(kKeyOutputType, 0, 4, 0);
    s.save_mode = load_int(kKeySaveMode, 0, 1, 0);
    s.mp3_method = load_int(kKeyMp3Method, 0, 2, 0);
    s.channels = load_int(kKeyChannels, 1, 2, 2);
    s.mono_source = load_int(kKeyMonoSource, 0, 2, 0);

    // Rates must belong to the version just loaded.
    if (bitrate_index(s.mpeg_version, s.mp3_cbr_kbps) < 0) {
        // For example, version 1 with a stored 320 kbps is not in that version's list, so it
        // becomes 128, which every version's list holds.
        s.mp3_cbr_kbps = 128;
        ini_put_int(kSettingsSection, kKeyCbr, s.mp3_cbr_kbps);
    }
    if (sample_rate_index(s.mpeg_version, s.sample_rate) < 0) {
        // The first rate of the version's row is used, so version 2 with a stored 44100 becomes
        // 11025.
        s.sample_rate = mpeg_sample_rates_hz(s.mpeg_version)[0];
        ini_put_int(kSettingsSection, kKeySampleRate, s.sample_rate);
    }

    const std::string fallback = program_dir();
    s.output_dir = fallback;
    char stored[256] = {};
    const int len = ini_get_string(kSettingsSection, kKeyOutputDir, stored, sizeof stored);
    // A stored folder shorter than two bytes counts as absent; the program folder stays and is
    // written in its place.
    if (len < 2) {
        ini_put_string(kSettingsSection, kKeyOutputDir, fallback);
        return;
    }
    s.output_dir.assign(stored, static_cast<std::size_t>(len));
    // A folder stored without its separator is still that folder.
    if (s.output_dir.back() != '/') s.output_dir += '/';
    // "/data/rec" becomes "/data/rec/" and is checked as "/data/rec". A folder that no longer
    // exists is replaced in the block and in the file.
    if (!is_directory(without_last_char(s.output_dir))) {
        s.output_dir = fallback;
        ini_put_string(kSettingsSection, kKeyOutputDir, fallback);
    }
}

// The range check runs before anything changes, so a refused save leaves both the block and the
// file untouched.
SaveResult save_settings(const SettingsChoice& c, Settings* block) {
    const int version = clamp_version(c.mpeg_version_index);
    const int* rates = mpeg_bitrates_kbps(version);
    // A list without a selection stands for the rate the version change would pick.
    const int min_index = c.vbr_min_index >= 0 ? c.vbr_min_index : bitrate_index(version, 32);
    const int max_index = c.vbr_max_index >= 0 ? c.vbr_max_index : bitrate_index(version, 128);
    if (min_index > max_index) {
        message_box(kVbrRangeMessage, kSettingsSection, PromptButtons::kOk, PromptIcon::kWarning);
        return SaveResult::kVbrRangeInverted;
    }

    Settings& s = *block;
    s.mpeg_version = version;
    // An index outside 0..9 keeps the current quality instead of storing a bad one.
    s.mp3_vbr_quality = c.vbr_quality_index >= 0 && c.vbr_quality_index <= 9 ? c.vbr_quality_index
                                                                             : s.mp3_vbr_quality;
    // The edit's range is stated beside it; a number outside is brought into it
    // rather than handed to the encoder for the rest of the run.
    s.mp3_abr_kbps = c.abr_kbps < kAbrMinKbps   ? kAbrMinKbps
                     : c.abr_kbps > kAbrMaxKbps ? kAbrMaxKbps
                                                : c.abr_kbps;
    s.mp3_mode = c.mp3_mode_index >= 0 && c.mp3_mode_index <= 2 ? c.mp3_mode_index : s.mp3_mode;
    s.mp3_cbr_kbps = pick(rates, kRatesPerVersion, c.cbr_index, 128);
    s.mp3_vbr_min_kbps = pick(rates, kRatesPerVersion, min_index, 32);
    s.mp3_vbr_max_kbps = pick(rates, kRatesPerVersion, max_index, 128);
    const int* sample_rates = mpeg_sample_rates_hz(version);
    s.sample_rate =
        pick(sample_rates, kSampleRatesPerVersion, c.sample_rate_index, sample_rates[0]);
    // Index 1 selects mono. Every other index, including no selection, selects stereo.
    s.channels = c.channels_index == 1 ? 1 : 2;
    s.mono_source = c.mono_source_index >= 0 && c.mono_source_index <= 2 ? c.mono_source_index : 0;

    std::string dir = c.output_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // A folder that is too long or does not exist leaves the previous output_dir in place. The
    // folder is not written to the file here.
    if (dir.size() <= kOutputDirMaxBytes && is_directory(without_last_char(dir)))
        s.output_dir = dir;

    ini_put_int(kSettingsSection, kKeyMp3Mode, s.mp3_mode);
    ini_put_int(kSettingsSection, kKeyVbrQuality, s.mp3_vbr_quality);
    ini_put_int(kSettingsSection, kKeyVbrMin, s.mp3_vbr_min_kbps);
    ini_put_int(kSettingsSection, kKeyVbrMax, s.mp3_vbr_max_kbps);
    ini_put_int(kSettingsSection, kKeyAbr, s.mp3_abr_kbps);
    ini_put_int(kSettingsSection, kKeyCbr, s.mp3_cbr_kbps);
    ini_put_int(kSettingsSection, kKeyMpegVersion, s.mpeg_version);
    ini_put_int(kSettingsSection, kKeySampleRate, s.sample_rate);
    // The output type, save mode and MP3 method are not part of the choice; their values from the
    // block are written back unchanged.
    ini_put_int(kSettingsSection, kKeyOutputType, s.output_type);
    ini_put_int(kSettingsSection, kKeySaveMode, s.save_mode);
    ini_put_int(kSettingsSection, kKeyMp3Method, s.mp3_method);
    ini_put_int(kSettingsSection, kKeyChannels, s.channels);
    ini_put_int(kSettingsSection, kKeyMonoSource, s.mono_source);
    return SaveResult::kSaved;
}

// The colour is stored on its own, outside save_settings.
void save_colour(const Settings& block) {
    ini_put_int(kSettingsSection, kKeyUiColour, colour_to_stored(block.ui_colour));
}

}  // namespace karivo
