// Output file names: the folder, the word for the kind of operation, the local
// start time and the type's extension. Pure functions plus one existence check.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "output/output_writer.h"

namespace karivo {

// The fixed name buffers hold this many bytes, the terminating NUL included.
constexpr std::size_t kOutputPathBytes = 512;

// ".mp3", ".wav", ".flv", ".exe" or ".avi"; "" for an unknown type.
const char* output_extension(OutputType type);

// The name for `kind` and `type` at `when` (local time) in `output_dir` (used as a plain
// prefix), with `extension` (".dat" for the temporary FLV file). The hour is printed with
// "% 02d": a blank and then the hour without a leading zero ("录音20110324 61236.mp3").
// `suffix` (e.g. "_2", usually "") goes before the extension. Any thread.
std::string format_output_name(const std::string& output_dir, OutputKind kind, const std::tm& when,
                               const char* extension, const std::string& suffix = "");

enum class OutputNameResult {
    kInvalid = 0,
    kOk,
    kTooLong,  // a name does not fit kOutputPathBytes with its NUL
};

struct OutputNames {
    std::string output_path;
    std::string temp_path;  // FLV only, else ""
};

// Fills `out` with names that do not exist yet: when the plain name (or, for FLV, either
// the final or the temporary name) exists, "_2", "_3", ... is tried before the extension.
// Returns kTooLong when a chosen name would not fit the 512-byte buffers. Any thread.
OutputNameResult make_output_name(OutputKind kind, OutputType type, const std::tm& when,
                                  const std::string& output_dir, OutputNames* out);

}  // namespace karivo
