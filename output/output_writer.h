// The output file of one operation, whatever its type: opens it under its
// generated name, writes the type's preamble, takes encoded MP3 frames (MP3, FLV,
// AVI, EXE) or PCM (WAV), and finishes it at the stop. The recording controller
// and the mix engine both write through one OutputWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace karivo {

enum class OutputType : int { kMp3 = 0, kWav = 1, kFlv = 2, kExe = 3, kAvi = 4 };
enum class OutputKind { kRecording, kMix };  // "录音" or "混合" in the name

struct OutputSpec {
    OutputType type = OutputType::kMp3;
    OutputKind kind = OutputKind::kRecording;
    std::string output_dir;  // ends with '/'
    int sample_rate = 44100;
    int channels = 2;
    int mp3_cbr_kbps = 128;  // announced by the AVI audio stream header
    std::tm start_local{};   // the local time the operation started
};

enum class OutputStatus {
    kInvalid = 0,
    kOk,
    kOpenFailed,     // "打开保存文件失败" (also: name too long for the 512-byte buffers)
    kAviOpenFailed,  // "打开生成AVI视频文件出错"
    kWriteFailed,    // a write failed (disk full, file-size limit); the file is finished
                     // as far as it goes and stays valid
    kLimitReached,   // the format's size limit is reached (WAV 4 GiB); end as Stop does
};

class OutputWriter {
public:
    OutputWriter();
    ~OutputWriter();  // finishes an open output
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Names the file(s) from spec (an existing name gets "_2", "_3", ... before the
    // extension), creates it and writes the preamble. UI or engine thread.
    OutputStatus open(const OutputSpec& spec);
    bool is_open() const;

    // MP3, FLV, AVI, EXE: one encoder call's output. frames holds `bytes` starting
    // with 0xFF; pcm_bytes is the PCM that call consumed; pcm_bytes_before is the
    // PCM given to earlier calls (the FLV timestamp). Writer thread only.
    OutputStatus write_frames(const std::uint8_t* frames, std::size_t bytes, std::size_t pcm_bytes,
                              std::uint64_t pcm_bytes_before);
    // WAV: appends PCM unchanged (keeps the size fields current about once a second).
    OutputStatus write_pcm(const std::uint8_t* pcm, std::size_t bytes);

    // Finishes the file: WAV sizes, FLV metadata injection (and removal of the
    // temporary file), EXE header with the duration of pcm_bytes_total, AVI index.
    // Returns kOk or kWriteFailed. After finish the writer is closed.
    OutputStatus finish(std::uint64_t pcm_bytes_total);

    const std::string& output_path() const;
    const std::string& temp_path() const;  // FLV only, else ""
    std::uint64_t bytes_out() const;       // encoded bytes written so far

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace karivo
