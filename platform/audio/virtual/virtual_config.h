// Settings of the virtual audio device, read from the environment each time a
// device opens, so a test can change them between operations.
//
//   KARIVO_VIRTUAL_INPUT   WAV file the capture side plays in a loop (else a tone)
//   KARIVO_VIRTUAL_OUTPUT  WAV file that receives what the playback side played
//   KARIVO_VIRTUAL_SPEED   clock factor: 1 real time, 50 fifty times faster, 0 no pacing
//   KARIVO_VIRTUAL_LINES   comma-separated recording line names
//   KARIVO_VIRTUAL_FAIL    failure injection for tests, comma-separated items:
//                            in:SECONDS   capture fails after SECONDS of audio
//                            out:SECONDS  playback fails after SECONDS of audio
//                            open-in      capture refuses to open
//                            open-out     playback refuses to open
#pragma once

#include <string>
#include <vector>

namespace karivo {

struct VirtualConfig {
    std::string input_wav;
    std::string output_wav;
    double speed = 1.0;               // 0 = no pacing
    double input_fail_after_s = -1;   // < 0: never
    double output_fail_after_s = -1;  // < 0: never
    bool input_open_fails = false;
    bool output_open_fails = false;
};

// Reads the variables above; malformed values fall back to the defaults.
VirtualConfig virtual_config_from_env();

// The recording lines: KARIVO_VIRTUAL_LINES, or "Microphone", "Line In", "CD Audio",
// "Wave Out Mix".
std::vector<std::string> virtual_line_names_from_env();

}  // namespace karivo
