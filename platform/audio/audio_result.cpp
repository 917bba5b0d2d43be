// Texts for device results, used in error messages and the CLI.
#include "platform/audio/audio_types.h"

namespace karivo {

// Maps each result to a fixed text. kInvalid, and any value outside the enum, falls out of the
// switch into the generic text below it.
const char* audio_result_text(AudioResult r) {
    switch (r) {
        case AudioResult::kOk:
            return "ok";
        case AudioResult::kBadFormat:
            return "the audio device does not support this format";
        case AudioResult::kNoDevice:
            return "no audio device, or the sound server does not answer";
        case AudioResult::kNotOpen:
            return "the audio device is not open";
        case AudioResult::kDeviceError:
            return "the audio device failed";
        case AudioResult::kInvalid:
            break;
    }
    return "invalid audio result";
}

}  // namespace karivo
