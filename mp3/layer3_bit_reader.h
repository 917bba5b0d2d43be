// Most-significant-bit-first reader over a bounded byte range. Reads past the end give
// zero bits, so a corrupt length can never make a decoder read outside its buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace karivo::mp3 {

class Layer3BitReader {
public:
    Layer3BitReader(const std::uint8_t* data, int size_bytes)
        : next_(data), end_(data + (size_bytes > 0 ? size_bytes : 0)) {}

    // Bits consumed since construction.
    int position_bits() const { return position_bits_; }

    // Next n bits (1..32) without consuming them.
    std::uint32_t peek(int n) {
        if (cache_bits_ < n) refill();
        return static_cast<std::uint32_t>(cache_ >> (64 - n));
    }
    void skip(int n) {
        if (cache_bits_ < n) refill();
        cache_ <<= n;
        cache_bits_ -= n;
        position_bits_ += n;
    }
    // Reads n bits (0..32).
    std::uint32_t get(int n) {
        if (n <= 0) return 0;
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }

private:
    void refill() {
        if (cache_bits_ < 32 && end_ - next_ >= 8) {
            // Whole bytes that fit behind the cached bits, taken in one load.
            std::uint64_t v = 0;
            std::memcpy(&v, next_, 8);
            v = __builtin_bswap64(v);
            const int take = (64 - cache_bits_) >> 3;
            const std::uint64_t bytes = take == 8 ? v : v >> (64 - 8 * take);
            cache_ |= bytes << (64 - 8 * take - cache_bits_);
            next_ += take;
            cache_bits_ += 8 * take;
            return;
        }
        while (cache_bits_ <= 56) {
            const std::uint64_t byte = next_ < end_ ? *next_++ : 0u;
            cache_ |= byte << (56 - cache_bits_);
            cache_bits_ += 8;
        }
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t cache_ = 0;
    int cache_bits_ = 0;
    int position_bits_ = 0;
};

}  // namespace karivo::mp3
