// The settings block: loaded once at start-up from orvandi.ini and read by each
// operation when it starts. Loading, repairing and saving live here without Qt so
// the program and karivo-cli share them; the settings page (app/) only fills a
// SettingsChoice and calls save_settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace karivo {

struct Settings {
    int display_mode = 0;         // 0..4, spectrum/waveform type
    std::uint32_t ui_colour = 0;  // 0xBBGGRR like a Windows COLORREF
    int mp3_mode = 0;             // 0 CBR, 1 VBR, 2 ABR
    int mp3_vbr_quality = 0;      // 0 best .. 9 worst
    int mp3_vbr_min_kbps = 0;
    int mp3_vbr_max_kbps = 0;
    int mp3_abr_kbps = 0;
    int mp3_cbr_kbps = 0;
    int mpeg_version = 0;    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int sample_rate = 0;     // Hz
    int output_type = 0;     // 0 MP3, 1 WAV, 2 FLV, 3 EXE, 4 AVI
    int save_mode = 0;       // kept in the file only
    int mp3_method = 0;      // kept in the file only
    int channels = 0;        // 1..2
    int mono_source = 0;     // 0 mix both, 1 left, 2 right
    std::string output_dir;  // ends with '/'
};

// The section of orvandi.ini that holds every key below.
inline constexpr const char* kSettingsSection = "VarnoMP3录音混音器";

inline constexpr const char* kKeyDisplayMode = "界面显示";
inline constexpr const char* kKeyUiColour = "软件界面颜色";
inline constexpr const char* kKeyMp3Mode = "录音混音MP3编码类型";
inline constexpr const char* kKeyVbrQuality = "录音混音MP3可变速率编码质量";
inline constexpr const char* kKeyVbrMin = "录音混音MP3可变速率最小值";
inline constexpr const char* kKeyVbrMax = "录音混音MP3可变速率最大值";
inline constexpr const char* kKeyAbr = "录音混音MP3平均编码速率";
inline constexpr const char* kKeyCbr = "录音混音MP3恒定速率";
inline constexpr const char* kKeyMpegVersion = "录音混音MP3音频模式";
inline constexpr const char* kKeySampleRate = "录音混音MP3音频采样速率";
inline constexpr const char* kKeyOutputType = "录音混音文件类型";
inline constexpr const char* kKeySaveMode = "录音混音文件保存方式";
inline constexpr const char* kKeyMp3Method = "录音混音MP3方式";
inline constexpr const char* kKeyChannels = "录音混音MP3音频通道数";
inline constexpr const char* kKeyMonoSource = "录音混音MP3音频通道模式";
inline constexpr const char* kKeyOutputDir = "录音混音MP3保存路径";

// Shown when the VBR minimum list stands after the maximum list.
inline constexpr const char* kVbrRangeMessage =
    "MP3可变速率(VBR)的最小编码速率不能大于最大编码速率";

inline constexpr int kRatesPerVersion = 14;
inline constexpr int kSampleRatesPerVersion = 3;
inline constexpr std::uint32_t kDefaultStoredColour = 538680;  // R 8, G 56, B 56
inline constexpr std::size_t kOutputDirMaxBytes = 511;
inline constexpr int kAbrMinKbps = 80;
inline constexpr int kAbrMaxKbps = 320;

// The 14 Layer III bit rates (kbit/s) of a version, in list order. version is
// clamped to 0..2. Returns a pointer to static storage.
const int* mpeg_bitrates_kbps(int mpeg_version);
// The three sample rates (Hz) of a version, the first being its default.
const int* mpeg_sample_rates_hz(int mpeg_version);
// Index of value in the version's bit-rate (or sample-rate) list, -1 when absent.
int bitrate_index(int mpeg_version, int kbps);
int sample_rate_index(int mpeg_version, int rate_hz);

// The file stores R×65536 + G×256 + B; the block holds 0xBBGGRR.
std::uint32_t colour_from_stored(int stored);
int colour_to_stored(std::uint32_t colorref);
inline int colour_red(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
inline int colour_green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int colour_blue(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
inline std::uint32_t colour_rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Fills *out from orvandi.ini in program_dir(), repairing every key that is
// missing or out of range: the default is stored in *out and written back to the
// file at once, key by key. A missing file is created. The output folder falls
// back to program_dir() when the stored one is too short or does not exist.
// Runs once at start-up on the UI thread (or the CLI's main thread).
void load_settings(Settings* out);

// What the settings page shows, as list indices (-1 = no selection) and texts.
struct SettingsChoice {
    int mpeg_version_index = 0;
    int cbr_index = -1;
    int vbr_min_index = -1;
    int vbr_max_index = -1;
    int sample_rate_index = -1;
    int channels_index = 0;  // 0 "双通道立体声" (2), 1 "单通道" (1)
    int mono_source_index = 0;
    int mp3_mode_index = 0;
    int vbr_quality_index = 0;
    int abr_kbps = 0;
    std::string output_dir;
};

enum class SaveResult {
    kInvalid = 0,
    kSaved,
    kVbrRangeInverted,  // nothing applied or written; the message was shown
};

// Validates the page's choice, applies it to *block and writes the encoder and
// output keys (output_type from *block). The ABR rate is brought into 80..320. A list without a
// selection stands for the rate the version-change rule would pick (32 for the VBR minimum, 128 for
// the VBR maximum and CBR, the version's default sample rate). The output folder is applied (with a
// trailing '/') for this run only and never written; a folder that does not exist or is longer than
// 511 bytes keeps the previous one. An inverted VBR range shows kVbrRangeMessage through
// platform/prompt and changes nothing.
SaveResult save_settings(const SettingsChoice& choice, Settings* block);

// Writes "软件界面颜色" from block.ui_colour (the exit sequence).
void save_colour(const Settings& block);

}  // namespace karivo
