// The output of one operation as PCM goes in: write_pcm_block splits each block
// into encoder calls for the encoded types (MP3, FLV, AVI, EXE) and hands every
// encoded piece that starts with a frame sync byte to the OutputWriter, or passes
// the PCM unchanged for WAV. The recording controller and the mix engine each own
// one PcmOutput per operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "output/encova_binding.h"
#include "output/output_writer.h"

namespace karivo {

// The encoder mode and rates an operation starts with (from the settings block).
struct EncoderSettings {
    int mp3_mode = 0;  // 0 CBR, 1 VBR, any other value ABR
    int mp3_cbr_kbps = 128;
    int mp3_vbr_quality = 4;
    int mp3_vbr_min_kbps = 32;
    int mp3_vbr_max_kbps = 320;
    int mp3_abr_kbps = 128;
    int mpeg_version = 0;
};

EncoderSettings encoder_settings_from(const Settings& settings);

class PcmOutput {
public:
    // api: the bound encoder; it must outlive this object. nullptr is allowed for WAV
    // outputs only (encoded types then refuse to open with kOpenFailed).
    explicit PcmOutput(const EncovaApi* api);
    ~PcmOutput();  // finishes an output still open
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    // Initialises the encoder for the encoded types (tag frame only for MP3),
    // allocates the staging and output buffers, then opens the file through the
    // OutputWriter (name, preamble). Returns the writer's status (kOk, kOpenFailed,
    // kAviOpenFailed); on failure nothing stays allocated or open. Resets bytes_in
    // and bytes_out. UI or engine thread, before the first write_pcm_block.
    OutputStatus open(const OutputSpec& spec, const EncoderSettings& encoder);
    bool is_open() const { return writer_.is_open(); }

    // Encodes or stores n bytes of interleaved 16-bit PCM at the output format.
    // Encoded types: n is cut into calls of chunk_bytes (the last call takes the rest,
    // an odd final byte is not encoded); every call's output that starts with 0xFF is
    // written; a call without output (result below 1) does not end the block. Returns
    // kOk; kWriteFailed or kLimitReached once the file cannot take more (bytes_in then
    // counts only what the file took, and later calls return the same status without
    // writing). Writer thread (capture or engine); does not allocate.
    OutputStatus write_pcm_block(const std::uint8_t* pcm, std::size_t n);

    // Flushes the encoder and writes its last frames, finishes the file through the
    // writer (WAV sizes, FLV metadata, EXE header, AVI index) and, for MP3 files,
    // writes the VBR/Info header into the finished file. After a failed write the
    // file is finished without further frames. Returns kOk or kWriteFailed. Called
    // after the writer thread has stopped writing. Frees the buffers.
    OutputStatus finish();
    // Finishes the file without flushing the encoder (used when an operation fails to
    // start after the file was created: it stays a valid empty file).
    void abandon();

    std::uint64_t bytes_in() const { return bytes_in_; }    // PCM bytes accepted
    std::uint64_t bytes_out() const { return bytes_out_; }  // encoded bytes written
    int frame_samples() const { return frame_samples_; }
    int chunk_bytes() const { return chunk_bytes_; }
    OutputType type() const { return spec_.type; }
    const std::string& output_path() const { return writer_.output_path(); }
    const std::string& temp_path() const { return writer_.temp_path(); }

private:
    // One encoder call over `samples` values of the staging buffer; writes what starts
    // with a sync byte. pcm_before is bytes_in plus this block's earlier calls.
    OutputStatus encode_call(int samples, std::uint64_t pcm_before);
    OutputStatus write_encoded(int m, std::size_t pcm_bytes, std::uint64_t pcm_before);
    void free_buffers();

    const EncovaApi* api_;
    OutputWriter writer_;
    OutputSpec spec_;
    EncoderSettings encoder_;
    bool encoded_ = false;
    int frame_samples_ = 0;
    int chunk_bytes_ = 0;
    int out_capacity_ = 0;
    std::vector<std::int16_t> staging_;
    std::vector<std::uint8_t> out_;
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
    OutputStatus failed_ = OutputStatus::kInvalid;  // kWriteFailed/kLimitReached once hit
};

}  // namespace karivo
