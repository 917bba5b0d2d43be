// AMF0 values as FLV script tags carry them, appended to a byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace karivo {

class Amf0Writer {
public:
    void number_value(double v);                  // 0x00, big-endian IEEE 754 double
    void boolean_value(bool v);                   // 0x01, one byte
    void string_value(const std::string& v);      // 0x02 and a 16-bit length (0x0C and 32 bits
                                                  // when longer than 65535 bytes)
    void property_name(const std::string& name);  // 16-bit length and bytes, no marker
    void object_begin();                          // 0x03
    void object_end();                            // 00 00 09
    // 0x08 and a 32-bit count of 0; returns where the count sits for patch_count.
    std::size_t ecma_array_begin();
    void patch_count(std::size_t at, std::uint32_t count);
    void strict_array(const std::vector<double>& values);  // 0x0A, count, numbers
    void bytes(const std::vector<std::uint8_t>& raw);

    std::vector<std::uint8_t>& buffer() { return buf_; }

private:
    std::vector<std::uint8_t> buf_;
};

}  // namespace karivo
