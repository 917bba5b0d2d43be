// The page side of a plain recording: what the recording controller shows and
// asks of the recording page (the program's page, the CLI, or a test). Every call
// comes on the UI thread.
#pragma once

#include <string>

#include "platform/msg.h"

namespace karivo {

class RecordingView {
public:
    virtual ~RecordingView() = default;
    // The page's status line.
    virtual void show_status(const std::string& text) = 0;
    // The page's time display ("%02d:%02d:%02d").
    virtual void show_clock(const std::string& text) = 0;
    // true after a successful start: the page disables its start controls, enables
    // Pause and Stop, has the main window disable its output-type list (control
    // 1008) and starts its 1-second timer. false at the stop: the reverse.
    virtual void set_recording_state(bool recording) = 0;
    // Receives the level messages (0x3002, wParam 12) posted from the capture thread.
    virtual MsgTarget* level_window() = 0;
    // Receives 0x9990 with code 98 when an output file is finished.
    virtual MsgTarget* main_window() = 0;
};

}  // namespace karivo
