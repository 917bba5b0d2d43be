// Loads and stores of 16-bit little-endian samples at any byte address (caller
// buffers need not be aligned).
#pragma once

#include <cstdint>

namespace karivo::tessup {

inline std::int16_t load16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void store16(unsigned char* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<unsigned char>(u & 0xFF);
    p[1] = static_cast<unsigned char>(u >> 8);
}

}  // namespace karivo::tessup
