// Coefficients of the polyphase synthesis window (512 values), in the order the
// windowed sum of polyphase_synthesis.cpp reads them.
#pragma once

namespace karivo::mp3 {

extern const float kSynthesisWindow[512];

}  // namespace karivo::mp3
