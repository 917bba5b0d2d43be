// Most-significant-bit-first reader over a byte range, used by the Layer I and II
// decoders. Reads past the end yield zero bits and set `overrun`, so a truncated or
// damaged frame can never read outside its bytes. Not thread-safe; one per decode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karivo {

class MpaBitReader {
public:
    // Expects `bytes` to stay valid while reading; keeps no ownership.
    MpaBitReader(const std::uint8_t* bytes, std::size_t length)
        : bytes_(bytes), bit_limit_(length * 8) {}

    // Returns the next `count` bits (0..25) as an unsigned number.
    std::uint32_t read(int count) {
        if (count <= 0) return 0;
        const std::size_t byte = bit_pos_ >> 3;
        if (byte + 4 <= (bit_limit_ >> 3)) {
            const std::uint8_t* p = bytes_ + byte;
            std::uint32_t window = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                   (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
            window <<= (bit_pos_ & 7);
            bit_pos_ += std::size_t(count);
            return window >> (32 - count);
        }
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value <<= 1;
            if (bit_pos_ < bit_limit_) {
                value |= (bytes_[bit_pos_ >> 3] >> (7 - (bit_pos_ & 7))) & 1u;
            } else {
                overrun_ = true;
            }
            ++bit_pos_;
        }
        return value;
    }

    void skip(std::size_t bits) { bit_pos_ += bits; }
    std::size_t position_bits() const { return bit_pos_; }
    bool overrun() const { return overrun_ || bit_pos_ > bit_limit_; }

private:
    const std::uint8_t* bytes_;
    std::size_t bit_limit_;
    std::size_t bit_pos_ = 0;
    bool overrun_ = false;
};

}  // namespace karivo
