// Reads a packed EXE output back: finds and deciphers its header, checks both checksums
// and returns the unscrambled MP3 bytes. Used by the self-playing player on its own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/exe_format.h"

namespace karivo {

enum class ExeReadResult {
    kInvalid = 0,
    kOk,
    kCannotOpen,    // the file cannot be opened or read
    kTooShort,      // shorter than the stub and the header
    kBadHeader,     // the deciphered header is not one
    kStubDamaged,   // the stub's checksum does not match
    kTruncated,     // fewer audio bytes than the header counts
    kAudioDamaged,  // the audio checksum does not match
};

// A short English text for a result ("the file is truncated" ...).
const char* exe_read_result_text(ExeReadResult result);

struct ExeImage {
    ExeHeader header;
    // False when the writer never finished the file (duration 9999 and no audio counted):
    // then every byte behind the header is taken as audio and no checksum is checked.
    bool finished = false;
    std::vector<std::uint8_t> mp3;  // unscrambled audio
};

// Reads `path` into *out. Any thread.
ExeReadResult exe_read_image(const std::string& path, ExeImage* out);

}  // namespace karivo
