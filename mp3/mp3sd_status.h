// Status codes of the Mp3Sd stream decoder and their diagnostic texts. The top two
// bits give the class: 00 success, 01 info (the output is valid), 10 and 11 failure.
#pragma once

#include <cstdint>
#include <string>

namespace karivo {

enum class Mp3SdStatus : std::uint32_t {
    ok = 0x00000000u,
    bad_parameter = 0xC0000001u,
    out_of_memory = 0xC0000002u,
    invalid_handle = 0xC0000003u,
    io_error = 0x80010001u,
    io_open_failed = 0x80010002u,
    io_close_failed = 0x80010003u,
    io_read_error = 0x80010004u,
    crc_error = 0x41010001u,
    no_main_data = 0x41010002u,
    decoder_error = 0xC1010001u,
    wrong_layer = 0xC1010002u,
    buffer_too_small = 0xC1010003u,
    sync_searched = 0x81010001u,
    sync_lost = 0x81010002u,
    need_data = 0x81010003u,
    end_of_stream = 0x81010004u,
};

// True when the class is success or info: the decode produced valid output.
inline bool mp3sd_output_valid(Mp3SdStatus status) {
    return (static_cast<std::uint32_t>(status) >> 30) <= 1u;
}

// The diagnostic text of a code, e.g. "(Mp3Sd) warning: Decoder - sync lost"; for a code
// outside the table "(Mp3Sd) unknown status (0x%.8x)" with the code filled in.
std::string mp3sd_status_text(std::uint32_t code);

// The text of the older decoder front end's handle error.
const char* mp3sd_legacy_invalid_handle_text();

}  // namespace karivo
