/*
 * Builds output file names from the folder, a word for the kind, the start time, a numbered suffix
 * and the extension. It picks the first variant whose names are not on disk and fit the fixed
 * buffers.
 */
#include "output/output_naming.h"

#include <sys/stat.h>

#include <cstdio>

namespace karivo {

namespace {

bool path_exists(const std::string& path) {
    struct stat st {};
    // lstat is used, so a dangling symbolic link also counts as taken.
    return lstat(path.c_str(), &st) == 0;
}

// A name may be at most 511 bytes, leaving room for the NUL.
bool fits_buffer(const std::string& path) { return path.size() + 1 <= kOutputPathBytes; }

}  // namespace

const char* output_extension(OutputType type) {
    switch (type) {
        case OutputType::kMp3:
            return ".mp3";
        case OutputType::kWav:
            return ".wav";
        case OutputType::kFlv:
            return ".flv";
        case OutputType::kExe:
            return ".exe";
        case OutputType::kAvi:
            return ".avi";
    }
    return "";
}

std::string format_output_name(const std::string& output_dir, OutputKind kind, const std::tm& when,
                               const char* extension, const std::string& suffix) {
    const char* word = kind == OutputKind::kMix ? "混合" : "录音";
    char stamp[64];
    // The blank flag on the hour is part of the file names users already have.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d% 02d%02d%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return output_dir + word + stamp + suffix + extension;
}

OutputNameResult make_output_name(OutputKind kind, OutputType type, const std::tm& when,
                                  const std::string& output_dir, OutputNames* out) {
    const char* ext = output_extension(type);
    if (!out || !*ext) return OutputNameResult::kInvalid;
    const bool flv = type == OutputType::kFlv;
    // The loop ends only by returning: with a free set of names, or with kTooLong for the first
    // candidate that does not fit.
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? "" : "_" + std::to_string(n);
        OutputNames names;
        names.output_path = format_output_name(output_dir, kind, when, ext, suffix);
        if (flv) names.temp_path = format_output_name(output_dir, kind, when, ".dat", suffix);
        // temp_path stays empty for types other than FLV, and an empty name always fits.
        if (!fits_buffer(names.output_path) || !fits_buffer(names.temp_path))
            return OutputNameResult::kTooLong;
        // This check and the later O_EXCL open in the output writer are separate steps, so the
        // open can still find the name taken.
        if (path_exists(names.output_path) || (flv && path_exists(names.temp_path))) continue;
        *out = names;
        return OutputNameResult::kOk;
    }
}

}  // namespace karivo
