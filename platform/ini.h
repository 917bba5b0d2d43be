// INI access with the private-profile semantics the settings rely on.
#pragma once

#include <cstddef>
#include <string>

namespace karivo {

// The settings file: program_dir() + "orvandi.ini".
std::string ini_default_path();

// Section and key names match case-insensitively (ASCII letters); text is UTF-8.
// These four work on ini_default_path().
int ini_get_int(const std::string& section, const std::string& key);  // -1 when missing
// Copies at most 255 bytes (and a NUL) into buffer; returns the length; "" when missing.
int ini_get_string(const std::string& section, const std::string& key, char* buffer,
                   std::size_t buffer_size);
bool ini_put_int(const std::string& section, const std::string& key, int value);
bool ini_put_string(const std::string& section, const std::string& key, const std::string& text);

// The same on an explicit file (lyrics library, tests).
int ini_get_int_in(const std::string& path, const std::string& section, const std::string& key);
int ini_get_string_in(const std::string& path, const std::string& section, const std::string& key,
                      char* buffer, std::size_t buffer_size);
bool ini_put_int_in(const std::string& path, const std::string& section, const std::string& key,
                    int value);
bool ini_put_string_in(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& text);

}  // namespace karivo
