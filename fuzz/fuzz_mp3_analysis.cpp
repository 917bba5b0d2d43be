// The analysis functions on random files: the input is written to a temporary file and
// checked and described as the pages do.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mp3/mp3_analysis.h"
#include "platform/prompt.h"

namespace {

// Message boxes are recorded, not printed.
karivo::ScriptedPrompter& quiet_prompter() {
    // A function-local static, so the same recorder is installed for every input.
    static karivo::ScriptedPrompter prompter;
    return prompter;
}

// Built once per process; an unset or empty TMPDIR falls back to /tmp, and the process id keeps
// parallel fuzz workers apart.
const std::string& temp_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_mp3_analysis_" +
               std::to_string(getpid()) + ".mp3";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Clearing the records on each run stops message records piling up across inputs.
    karivo::prompt_install(&quiet_prompter());
    quiet_prompter().shown.clear();
    std::FILE* f = std::fopen(temp_path().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    karivo::Mp3FileInfo info{};
    const int rc = karivo::mp3_get_file_info(temp_path().c_str(), &info);
    if (rc == 0) {
        // A trap marks a broken contract: successful info must report a positive frame size and
        // one or two channels.
        if (info.frame_bytes <= 0 || info.channels < 1 || info.channels > 2) __builtin_trap();
        (void)karivo::mp3_play_time_s(info, 0);
        (void)karivo::mp3_frame_count(info);
    }
    int offset = -1, vbr = -1;
    const int version = karivo::mp3_check_file(temp_path().c_str(), &offset, &vbr);
    // When the check accepts the file, the first frame's offset must lie inside the input bytes.
    if (version >= 0 && (offset < 0 || static_cast<std::size_t>(offset) >= size)) __builtin_trap();
    // Both search distances run straight on the buffer; a result at or past size would point
    // outside it.
    for (int distance : {karivo::kMp3FirstFrameMaxDistance, karivo::kLyricsFirstFrameMaxDistance}) {
        const int found = karivo::mp3_find_first_frame(data, static_cast<int>(size), distance);
        if (found >= static_cast<int>(size)) __builtin_trap();
    }
    // Deleted on each run so the next input starts from a fresh file.
    std::remove(temp_path().c_str());
    return 0;
}
