/*
 * Builds the canonical 44-byte header of 16-bit PCM WAV and keeps its two size fields current. The
 * header is written once at the start, then the RIFF and data sizes are rewritten in place as data
 * grows. wav_max_data_bytes caps the data so that the RIFF field (data + 36) still fits in 32
 * bits.
 */
#include "output/wav_writer.h"

#include <unistd.h>

#include <cstring>

#include "output/byte_order.h"

namespace karivo {

void wav_build_header(std::uint8_t h[kWavHeaderBytes], int channels, int sample_rate,
                      std::uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, static_cast<std::uint16_t>(channels));
    put_le32(h + 24, static_cast<std::uint32_t>(sample_rate));
    // Byte rate: for example, 44100 Hz stereo gives 44100 * 2 * 2 = 176400 bytes per second.
    put_le32(h + 28, static_cast<std::uint32_t>(sample_rate * channels * 2));
    put_le16(h + 32, static_cast<std::uint16_t>(channels * 2));
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

bool wav_write_header(int fd, int channels, int sample_rate, std::uint32_t data_bytes) {
    std::uint8_t h[kWavHeaderBytes];
    wav_build_header(h, channels, sample_rate, data_bytes);
    return write_all(fd, h, sizeof h);
}

bool wav_patch_sizes(int fd, std::uint32_t data_bytes) {
    std::uint8_t riff[4], data[4];
    put_le32(riff, data_bytes + 36);
    put_le32(data, data_bytes);
    bool ok = pwrite(fd, riff, 4, 4) == 4;
    // The data-field write is attempted even when the RIFF write failed, because `&& ok` comes
    // after the call.
    ok = pwrite(fd, data, 4, 40) == 4 && ok;
    return ok;
}

std::uint64_t wav_max_data_bytes(int block_align) {
    if (block_align < 1) block_align = 1;
    // For example, with block_align 4 the limit is 4294967259 - (4294967259 % 4) = 4294967259 - 3
    // = 4294967256 bytes.
    return kWavMaxDataBytes - kWavMaxDataBytes % static_cast<std::uint64_t>(block_align);
}

}  // namespace karivo
