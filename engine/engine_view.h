// The page side of a mix-engine operation: what the engine shows and tells the
// page that started it (the record-mix or multi-mix page, karivo-cli, a test).
//
// Every call comes from the engine thread. A windowed page forwards the calls to
// its UI thread without waiting for it (queued), so the engine never blocks on the
// UI thread while the UI thread waits for the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/output_writer.h"

namespace karivo {

// Why an operation ended.
enum class EngineEnd {
    kInvalid = 0,
    kFinished,       // every track ended
    kStopped,        // Stop (running cleared)
    kOpenFailed,     // "打开保存文件失败"; nothing played
    kAviOpenFailed,  // "打开生成AVI视频文件出错"; nothing played
    kDeviceFailed,  // the playback or capture device failed: "音频设备错误，操作已停止"
    kWriteFailed,   // the output file could not take more ("输出文件写入失败 %s")
    kLimitReached,  // the output type's size limit was reached
};

struct EngineOutcome {
    EngineEnd end = EngineEnd::kInvalid;
    bool wrote_file = false;  // an output file was finished (valid, maybe empty)
    std::string output_path;  // "" when nothing was written
    OutputType output_type = OutputType::kMp3;
    int elapsed_s = 0;            // the last elapsed second shown
    int total_s = 0;              // the longest track's length
    std::uint64_t bytes_in = 0;   // PCM bytes given to the output
    std::uint64_t bytes_out = 0;  // encoded bytes written
    std::uint64_t blocks = 0;     // 4096-byte blocks produced
};

class EngineView {
public:
    virtual ~EngineView() = default;
    // The page's status line (control 1038).
    virtual void show_status(const std::string& text) = 0;
    // The progress bar (control 1047): its range 0..max_s, then positions.
    virtual void set_progress_range(int max_s) = 0;
    virtual void set_progress(int position_s) = 0;
    // false at the start: the page disables its operation buttons and the main
    // window its output-type list (control 1008); true again at the end.
    virtual void enable_operation_buttons(bool enabled) = 0;
    // Single-file operations: both music-volume sliders back to 20 (range 0..40)
    // with their numbers showing "00".
    virtual void reset_music_sliders() = 0;
    // The operation is over: the output is finished, running is 0. The record-mix
    // page closes its capture device here (on its own thread).
    virtual void on_operation_ended(const EngineOutcome& outcome) = 0;
};

// The live display's hook: every output block of the operation, at the output
// format, right before it is played. Engine thread; the implementation must not
// block, allocate or keep the pointer past the call.
class EngineBlockObserver {
public:
    virtual ~EngineBlockObserver() = default;
    virtual void on_engine_start(int sample_rate, int channels) = 0;
    virtual void on_engine_block(const std::int16_t* samples, std::size_t count) = 0;
    virtual void on_engine_end() = 0;
};

}  // namespace karivo
