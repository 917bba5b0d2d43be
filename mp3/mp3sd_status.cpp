// Diagnostic texts of the Mp3Sd status codes.
#include "mp3/mp3sd_status.h"

#include <cstdio>

namespace karivo {

namespace {

// Pairs a status code with its diagnostic text for the lookup table.
struct StatusText {
    Mp3SdStatus code;
    const char* text;
};

// Searched in order by mp3sd_status_text; each code appears once, so the first match is the only
// one.
constexpr StatusText kTexts[] = {
    {Mp3SdStatus::ok, "(Mp3Sd) success: no error"},
    {Mp3SdStatus::bad_parameter, "(Mp3Sd) error: at least one parameter is wrong"},
    {Mp3SdStatus::out_of_memory, "(Mp3Sd) error: not enough memory"},
    {Mp3SdStatus::invalid_handle, "(Mp3Sd) error: invalid handle"},
    {Mp3SdStatus::io_error, "(Mp3Sd) error: I/O - generic error"},
    {Mp3SdStatus::io_open_failed, "(Mp3Sd) error: I/O - open failed"},
    {Mp3SdStatus::io_close_failed, "(Mp3Sd) error: I/O - close failed"},
    {Mp3SdStatus::io_read_error, "(Mp3Sd) error: I/O - read error"},
    {Mp3SdStatus::crc_error, "(Mp3Sd) info: Decoder - CRC error"},
    {Mp3SdStatus::no_main_data, "(Mp3Sd) info: Decoder - not enough main data present"},
    {Mp3SdStatus::decoder_error, "(Mp3Sd) error: Decoder - generic error"},
    {Mp3SdStatus::wrong_layer, "(Mp3Sd) error: Decoder - wrong MPEG layer"},
    {Mp3SdStatus::buffer_too_small, "(Mp3Sd) error: Decoder - buffer is too small"},
    {Mp3SdStatus::sync_searched, "(Mp3Sd) warning: Decoder - sync searched"},
    {Mp3SdStatus::sync_lost, "(Mp3Sd) warning: Decoder - sync lost"},
    {Mp3SdStatus::need_data, "(Mp3Sd) warning: Decoder - sync need data"},
    {Mp3SdStatus::end_of_stream, "(Mp3Sd) warning: Decoder - sync eof"},
};

}  // namespace

// A code with no entry is formatted as eight hex digits, which fits well within the 64-byte
// buffer. The text is then copied into the returned string.
std::string mp3sd_status_text(std::uint32_t code) {
    for (const StatusText& entry : kTexts)
        if (static_cast<std::uint32_t>(entry.code) == code) return entry.text;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "(Mp3Sd) unknown status (0x%.8x)", code);
    return buffer;
}

// Uses the older "(mp3dec)" prefix rather than the "(Mp3Sd)" prefix of the table.
const char* mp3sd_legacy_invalid_handle_text() { return "(mp3dec) error: invalid handle"; }

}  // namespace karivo
