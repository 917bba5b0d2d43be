#include "engine/pcm_output.h"

#include <algorithm>
#include <cstring>

namespace karivo {

namespace {

bool is_encoded(OutputType type) { return type != OutputType::kWav; }

// What encova hands out per call or flush never exceeds this (see encova_binding.h);
// the output buffer is at least this large whatever the reported capacity.
constexpr int kEncoderCallMaxBytes = 4096;

}  // namespace

EncoderSettings encoder_settings_from(const Settings& settings) {
    EncoderSettings e;
    e.mp3_mode = settings.mp3_mode;
    e.mp3_cbr_kbps = settings.mp3_cbr_kbps;
    e.mp3_vbr_quality = settings.mp3_vbr_quality;
    e.mp3_vbr_min_kbps = settings.mp3_vbr_min_kbps;
    e.mp3_vbr_max_kbps = settings.mp3_vbr_max_kbps;
    e.mp3_abr_kbps = settings.mp3_abr_kbps;
    e.mpeg_version = settings.mpeg_version;
    return e;
}

PcmOutput::PcmOutput(const EncovaApi* api) : api_(api) {}

PcmOutput::~PcmOutput() {
    if (writer_.is_open()) finish();
}

OutputStatus PcmOutput::open(const OutputSpec& spec, const EncoderSettings& encoder) {
    if (writer_.is_open()) finish();
    spec_ = spec;
    encoder_ = encoder;
    encoded_ = is_encoded(spec.type);
    bytes_in_ = 0;
    bytes_out_ = 0;
    failed_ = OutputStatus::kInvalid;
    free_buffers();
    if (encoded_) {
        if (!api_ || !api_->bound()) return OutputStatus::kOpenFailed;
        // The tag frame is only meaningful at the start of a plain MP3 file; the other
        // encoded types wrap each frame, so it must not appear among their frames.
        api_->encova_set_tag(spec.type == OutputType::kMp3 ? 1 : 0);
        int frame_samples = 0, out_capacity = 0;
        const EncoderSettings& e = encoder;
        if (e.mp3_mode == 0)
            api_->encovainit_new(&frame_samples, &out_capacity, spec.sample_rate, e.mp3_cbr_kbps,
                                 spec.channels, e.mpeg_version);
        else if (e.mp3_mode == 1)
            api_->encovainit_vbr(&frame_samples, &out_capacity, spec.sample_rate, e.mp3_cbr_kbps,
                                 spec.channels, e.mpeg_version, e.mp3_vbr_quality,
                                 e.mp3_vbr_min_kbps, e.mp3_vbr_max_kbps);
        else
            api_->encovainit_abr(&frame_samples, &out_capacity, spec.sample_rate, e.mp3_cbr_kbps,
                                 spec.channels, e.mpeg_version, e.mp3_abr_kbps);
        if (frame_samples < 1) frame_samples = 1152 * std::max(spec.channels, 1);
        frame_samples_ = frame_samples;
        chunk_bytes_ = frame_samples * 2;
        out_capacity_ = std::max(out_capacity, kEncoderCallMaxBytes);
        staging_.assign(static_cast<std::size_t>(frame_samples_), 0);
        out_.assign(static_cast<std::size_t>(out_capacity_), 0);
    }
    OutputStatus status = writer_.open(spec);
    if (status != OutputStatus::kOk) free_buffers();
    return status;
}

OutputStatus PcmOutput::write_pcm_block(const std::uint8_t* pcm, std::size_t n) {
    if (failed_ != OutputStatus::kInvalid) return failed_;
    if (!writer_.is_open()) return OutputStatus::kInvalid;
    if (n == 0) return OutputStatus::kOk;
    OutputStatus status = OutputStatus::kOk;
    std::size_t done = 0;  // bytes of this block that reached the file (or the encoder)
    if (!encoded_) {
        std::uint64_t before = writer_.bytes_out();
        status = writer_.write_pcm(pcm, n);
        done = static_cast<std::size_t>(writer_.bytes_out() - before);
    } else {
        const std::size_t chunk = static_cast<std::size_t>(chunk_bytes_);
        while (status == OutputStatus::kOk && n - done > chunk) {
            std::memcpy(staging_.data(), pcm + done, chunk);
            status = encode_call(frame_samples_, bytes_in_ + done);
            if (status == OutputStatus::kOk) done += chunk;
        }
        if (status == OutputStatus::kOk) {
            std::size_t rest = n - done;  // 1 .. chunk_bytes
            std::memcpy(staging_.data(), pcm + done, rest & ~static_cast<std::size_t>(1));
            status = encode_call(static_cast<int>(rest / 2), bytes_in_ + done);
            if (status == OutputStatus::kOk) done = n;
        }
    }
    // What was taken counts, also when the file stopped part way through the block.
    bytes_in_ += done;
    if (status != OutputStatus::kOk) failed_ = status;
    return status;
}

OutputStatus PcmOutput::encode_call(int samples, std::uint64_t pcm_before) {
    if (samples < 1) return OutputStatus::kOk;
    int m = api_->encovacode(staging_.data(), samples, out_.data());
    return write_encoded(m, static_cast<std::size_t>(samples) * 2, pcm_before);
}

OutputStatus PcmOutput::write_encoded(int m, std::size_t pcm_bytes, std::uint64_t pcm_before) {
    // No output is normal (the encoder is filling a frame); output that does not
    // begin with a frame sync byte is not MP3 data and is left out of the file.
    if (m < 1 || out_[0] != 0xFF) return OutputStatus::kOk;
    m = std::min(m, out_capacity_);
    OutputStatus status =
        writer_.write_frames(out_.data(), static_cast<std::size_t>(m), pcm_bytes, pcm_before);
    if (status == OutputStatus::kOk) bytes_out_ += static_cast<std::uint64_t>(m);
    return status;
}

OutputStatus PcmOutput::finish() {
    if (!writer_.is_open()) {
        free_buffers();
        return OutputStatus::kInvalid;
    }
    OutputStatus status =
        failed_ == OutputStatus::kWriteFailed ? OutputStatus::kWriteFailed : OutputStatus::kOk;
    // The encoder holds the last part of a frame and its look-ahead: flush it so the
    // end of the recording is in the file. Not after a failed write (the file ends
    // where the disk stopped it) nor at the size limit.
    if (encoded_ && failed_ == OutputStatus::kInvalid) {
        // A bounded number of rounds: each returns at most 4096 bytes and the encoder
        // holds a few frames at most.
        for (int round = 0; round < 64; ++round) {
            int m = api_->encovaend(out_.data());
            if (m < 1) break;
            OutputStatus s = write_encoded(m, 0, bytes_in_);
            if (s != OutputStatus::kOk) {
                status = s == OutputStatus::kLimitReached ? OutputStatus::kOk : s;
                break;
            }
        }
    }
    OutputStatus finished = writer_.finish(bytes_in_);
    if (finished != OutputStatus::kOk) status = OutputStatus::kWriteFailed;
    // The tag frame at the start of an MP3 file gets the stream's length and delay.
    if (spec_.type == OutputType::kMp3 && api_ && api_->bound() && status == OutputStatus::kOk)
        api_->encova_vbrheader(writer_.output_path().c_str());
    free_buffers();
    return status;
}

void PcmOutput::abandon() {
    if (writer_.is_open()) writer_.finish(bytes_in_);
    free_buffers();
}

void PcmOutput::free_buffers() {
    std::vector<std::int16_t>().swap(staging_);
    std::vector<std::uint8_t>().swap(out_);
}

}  // namespace karivo
