// Writes the final FLV file from a temporary one: header, an "onMetaData" script tag with
// the stream's properties (and a key-frame index when the file has video), then the audio
// and video tags of the input.
#pragma once

#include <cstdint>

namespace karivo {

enum FlvInjectResult : int {
    kFlvInjectOk = 0,
    kFlvInjectCannotOpen = -1,
    kFlvInjectCannotCreate = -2,
    kFlvInjectEmpty = -3,  // nothing to map
    kFlvInjectCannotMap = -4,
    kFlvInjectNotFlv = -5,
    kFlvInjectNoNullDevice = -6,
    kFlvInjectNoMemory = -7,     // the key-frame index could not be allocated
    kFlvInjectWriteFailed = -8,  // the output ends after the last whole tag written
    kFlvInjectCannotExamine = -11,
};

// Reads `input_path` (mapped into memory) and writes `output_path`. Returns one of the
// codes above; "Cannot examine %s.\n" and "Out of memory for the key-frame index.\n" go to
// the standard error stream. Releases everything it opened. Any thread, one call at a time.
int flv_inject_metadata(const char* input_path, const char* output_path);

}  // namespace karivo
