// Length of an MPEG audio Layer III frame from its 4-byte header, used to hand
// out whole frames and to find a file's first frame.
#pragma once

#include <cstddef>

namespace karivo::encova {

// Returns the frame's length in bytes (padding included), or 0 when the 4 bytes
// at `header` are not a Layer III header with a fixed bit rate.
std::size_t mp3_frame_length(const unsigned char* header);

}  // namespace karivo::encova
