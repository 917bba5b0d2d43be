/*
 * Appends AMF0 values to buf_ in call order, with every multi-byte number big-endian. Callers
 * build an object by pairing object_begin and object_end around property_name plus value calls. An
 * ECMA array's count is not known when it starts, so ecma_array_begin reserves four zero bytes and
 * returns their offset for patch_count to fill in later.
 */
#include "output/amf0_writer.h"

#include <cstring>

#include "output/byte_order.h"

namespace karivo {

void Amf0Writer::number_value(double v) {
    std::uint64_t bits;
    // The double's bit pattern is copied and then emitted high byte first; for example, 1.0 gives
    // 3F F0 00 00 00 00 00 00.
    std::memcpy(&bits, &v, sizeof bits);
    buf_.push_back(0x00);
    for (int i = 7; i >= 0; --i) buf_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Amf0Writer::boolean_value(bool v) {
    buf_.push_back(0x01);
    buf_.push_back(v ? 1 : 0);
}

void Amf0Writer::string_value(const std::string& v) {
    if (v.size() > 0xFFFF) {
        buf_.push_back(0x0C);
        std::uint8_t len[4];
        put_be32(len, static_cast<std::uint32_t>(v.size()));
        buf_.insert(buf_.end(), len, len + 4);
        buf_.insert(buf_.end(), v.begin(), v.end());
        return;
    }
    buf_.push_back(0x02);
    property_name(v);
}

void Amf0Writer::property_name(const std::string& name) {
    // Names longer than 65535 bytes are cut to 65535, so the 16-bit length always matches the
    // bytes that follow it.
    const std::size_t n = name.size() > 0xFFFF ? 0xFFFF : name.size();
    buf_.push_back(static_cast<std::uint8_t>(n >> 8));
    buf_.push_back(static_cast<std::uint8_t>(n));
    buf_.insert(buf_.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
}

void Amf0Writer::object_begin() { buf_.push_back(0x03); }

void Amf0Writer::object_end() {
    const std::uint8_t end[3] = {0, 0, 9};
    buf_.insert(buf_.end(), end, end + 3);
}

std::size_t Amf0Writer::ecma_array_begin() {
    buf_.push_back(0x08);
    const std::size_t at = buf_.size();
    buf_.insert(buf_.end(), 4, 0);
    return at;
}

// `at` must be an offset returned by ecma_array_begin for this buffer; the four bytes there are
// overwritten with the count, big-endian.
void Amf0Writer::patch_count(std::size_t at, std::uint32_t count) { put_be32(&buf_[at], count); }

void Amf0Writer::strict_array(const std::vector<double>& values) {
    buf_.push_back(0x0A);
    std::uint8_t n[4];
    put_be32(n, static_cast<std::uint32_t>(values.size()));
    buf_.insert(buf_.end(), n, n + 4);
    for (double v : values) number_value(v);
}

void Amf0Writer::bytes(const std::vector<std::uint8_t>& raw) {
    buf_.insert(buf_.end(), raw.begin(), raw.end());
}

}  // namespace karivo
