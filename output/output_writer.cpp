/*
 * OutputWriter holds one output at a time in its Impl. open picks fresh names and starts the file
 * for the spec's type. write_frames takes encoder output for MP3, AVI, FLV and EXE, write_pcm
 * takes raw samples for WAV, and finish closes the output. Calls follow that order, and open and
 * the destructor both call finish on an output still open. FLV is written to the temporary file
 * first, and finish then builds the final file from it with flv_inject_metadata.
 */
#include "output/output_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "output/avi_file.h"
#include "output/byte_order.h"
#include "output/exe_writer.h"
#include "output/flv_inject.h"
#include "output/flv_writer.h"
#include "output/output_limits.h"
#include "output/output_naming.h"
#include "output/plasko_binding.h"
#include "output/wav_writer.h"

namespace karivo {

namespace {

// 0 means no override. It is atomic so a test may set it from another thread, but open reads it
// only once, into wav_limit.
std::atomic<std::uint64_t> g_wav_limit_override{0};

void truncate_to(int fd, std::int64_t bytes) {
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        // Nothing more can be done: the size fields or index still describe the whole part.
    }
}

}  // namespace

void output_set_wav_limit_override(std::uint64_t data_bytes) {
    g_wav_limit_override.store(data_bytes);
}

std::uint64_t output_wav_data_limit(int block_align) {
    const std::uint64_t over = g_wav_limit_override.load();
    const std::uint64_t limit = wav_max_data_bytes(block_align);
    if (over == 0 || over > limit) return limit;
    // The override is rounded down to whole frames, so 1001 with 4-byte frames gives 1000. An
    // override above the format's own limit is ignored.
    return over - over % static_cast<std::uint64_t>(block_align < 1 ? 1 : block_align);
}

struct OutputWriter::Impl {
    OutputSpec spec;
    std::string output_path;
    std::string temp_path;
    bool open = false;
    int fd = -1;
    // Set only for AVI, which writes through the avi_* calls and uses no fd.
    AviFile* avi = nullptr;
    FlvWriter flv;
    ExeOutput exe;
    std::int64_t end_offset = 0;  // MP3 and WAV: end of the last whole write
    std::uint64_t bytes_out = 0;
    std::uint64_t pcm_bytes = 0;  // PCM handed over so far
    // WAV
    std::uint64_t wav_data_bytes = 0;
    // Data bytes allowed for this WAV output, fixed at open from output_wav_data_limit.
    std::uint64_t wav_limit = 0;
    // Data size at which the header sizes are next rewritten.
    std::uint64_t wav_next_patch = 0;
    // 16-bit PCM, so 44100 Hz stereo gives 176400.
    std::uint64_t bytes_per_second = 0;

    // Leaves spec, the names and bytes_per_second alone; open sets those itself.
    void reset() {
        open = false;
        fd = -1;
        avi = nullptr;
        flv = FlvWriter{};
        exe = ExeOutput{};
        end_offset = 0;
        bytes_out = pcm_bytes = 0;
        wav_data_bytes = wav_limit = wav_next_patch = 0;
    }

    // Removes both names, so a failed open leaves no file behind, and marks the writer closed.
    OutputStatus abandon(OutputStatus status) {
        if (fd >= 0) ::close(fd);
        if (!temp_path.empty()) unlink(temp_path.c_str());
        unlink(output_path.c_str());
        fd = -1;
        open = false;
        return status;
    }
};

OutputWriter::OutputWriter() : impl_(new Impl) {}

OutputWriter::~OutputWriter() {
    // Finishes with the PCM counted so far, which sets the EXE duration.
    if (impl_->open) finish(impl_->pcm_bytes);
    delete impl_;
}

bool OutputWriter::is_open() const { return impl_->open; }
const std::string& OutputWriter::output_path() const { return impl_->output_path; }
const std::string& OutputWriter::temp_path() const { return impl_->temp_path; }
std::uint64_t OutputWriter::bytes_out() const { return impl_->bytes_out; }

OutputStatus OutputWriter::open(const OutputSpec& spec) {
    if (impl_->open) finish(impl_->pcm_bytes);
    Impl& m = *impl_;
    m.reset();
    m.output_path.clear();
    m.temp_path.clear();
    m.spec = spec;
    // Checked after the reset, so a refused spec leaves the writer closed with empty names.
    if (spec.sample_rate <= 0 || spec.channels < 1 || spec.channels > 2)
        return OutputStatus::kOpenFailed;
    OutputNames names;
    if (make_output_name(spec.kind, spec.type, spec.start_local, spec.output_dir, &names) !=
        OutputNameResult::kOk)
        return OutputStatus::kOpenFailed;
    m.output_path = names.output_path;
    m.temp_path = names.temp_path;
    m.bytes_per_second = static_cast<std::uint64_t>(spec.sample_rate) * spec.channels * 2;

    if (spec.type == OutputType::kAvi) {
        // avi_create makes the file itself, so AVI skips the open below.
        m.avi = avi_create(m.output_path.c_str());
        if (!m.avi) return OutputStatus::kAviOpenFailed;
        avi_set_audio(m.avi, spec.channels, spec.sample_rate, 16, kAviFormatMp3, spec.mp3_cbr_kbps);
        m.open = true;
        return OutputStatus::kOk;
    }

    // Packed EXE outputs are programs.
    const mode_t mode = spec.type == OutputType::kExe ? 0755 : 0644;
    const std::string& path = spec.type == OutputType::kFlv ? m.temp_path : m.output_path;
    // O_EXCL makes the open fail if the name appeared after make_output_name checked it.
    m.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m.fd < 0) return OutputStatus::kOpenFailed;
    // fchmod sets 0755 whatever umask took away from the open mode.
    if (spec.type == OutputType::kExe && fchmod(m.fd, 0755) != 0)
        return m.abandon(OutputStatus::kOpenFailed);

    switch (spec.type) {
        case OutputType::kWav:
            if (!wav_write_header(m.fd, spec.channels, spec.sample_rate, 0))
                return m.abandon(OutputStatus::kOpenFailed);
            // The header goes out with a data size of 0. write_pcm patches the sizes once a second
            // of samples is in, and finish patches them at the end.
            m.end_offset = kWavHeaderBytes;
            m.wav_limit = output_wav_data_limit(spec.channels * 2);
            m.wav_next_patch = m.bytes_per_second;
            break;
        case OutputType::kFlv:
            if (!flv_write_header(&m.flv, m.fd, spec.channels, spec.sample_rate))
                return m.abandon(OutputStatus::kOpenFailed);
            break;
        case OutputType::kExe: {
            // When plasko_stub_source() returns null, plasko_bind(nullptr) runs first, and
            // exe_begin then gets whatever source it returns.
            if (!plasko_stub_source()) plasko_bind(nullptr);
            if (!exe_begin(&m.exe, m.fd, plasko_stub_source(), spec.sample_rate, spec.channels))
                return m.abandon(OutputStatus::kOpenFailed);
            break;
        }
        // MP3 needs no header: frames go straight to the file from offset 0.
        default:
            break;
    }
    m.open = true;
    return OutputStatus::kOk;
}

OutputStatus OutputWriter::write_frames(const std::uint8_t* frames, std::size_t bytes,
                                        std::size_t pcm_bytes, std::uint64_t pcm_bytes_before) {
    Impl& m = *impl_;
    if (!m.open || m.spec.type == OutputType::kWav) return OutputStatus::kInvalid;
    // PCM is counted even for blocks that are then skipped, so the EXE duration covers all audio
    // handed over.
    m.pcm_bytes += pcm_bytes;
    // Encoder output that does not start with a frame is not written.
    if (!frames || bytes == 0 || frames[0] != 0xFF) return OutputStatus::kOk;
    switch (m.spec.type) {
        case OutputType::kMp3:
            if (!pwrite_all(m.fd, frames, bytes, m.end_offset)) {
                // Cuts off the partial write so the file ends after whole frames.
                truncate_to(m.fd, m.end_offset);
                return OutputStatus::kWriteFailed;
            }
            m.end_offset += static_cast<std::int64_t>(bytes);
            break;
        case OutputType::kAvi:
            if (avi_write_audio(m.avi, frames, static_cast<long>(bytes),
                                static_cast<long>(pcm_bytes)) != 0)
                return avi_last_error() == kAviSizeLimit ? OutputStatus::kLimitReached
                                                         : OutputStatus::kWriteFailed;
            break;
        case OutputType::kFlv:
            if (flv_write_audio(&m.flv, frames, bytes, pcm_bytes_before) == FlvWriteResult::kFailed)
                return OutputStatus::kWriteFailed;
            break;
        case OutputType::kExe:
            if (exe_write_frames(&m.exe, frames, bytes) == ExeWriteResult::kFailed)
                return OutputStatus::kWriteFailed;
            break;
        default:
            return OutputStatus::kInvalid;
    }
    // bytes_out counts only encoded bytes that were actually written.
    m.bytes_out += bytes;
    return OutputStatus::kOk;
}

OutputStatus OutputWriter::write_pcm(const std::uint8_t* pcm, std::size_t bytes) {
    Impl& m = *impl_;
    if (!m.open || m.spec.type != OutputType::kWav) return OutputStatus::kInvalid;
    // With a limit of 1000, 900 bytes in and 200 offered, 100 are written and kLimitReached is
    // returned. Once the data is full, nothing is written and every call returns kLimitReached.
    const std::uint64_t room = m.wav_limit - m.wav_data_bytes;
    const bool over = bytes > room;
    const std::size_t n = over ? static_cast<std::size_t>(room) : bytes;
    if (n > 0 && !pwrite_all(m.fd, pcm, n, m.end_offset)) {
        // Keep the samples that made it whole and let the header describe them.
        truncate_to(m.fd, m.end_offset);
        wav_patch_sizes(m.fd, static_cast<std::uint32_t>(m.wav_data_bytes));
        return OutputStatus::kWriteFailed;
    }
    m.end_offset += static_cast<std::int64_t>(n);
    m.wav_data_bytes += n;
    m.pcm_bytes += n;
    m.bytes_out += n;
    if (m.wav_data_bytes >= m.wav_next_patch) {
        // Keeps all but the last second readable if the program dies before the stop.
        wav_patch_sizes(m.fd, static_cast<std::uint32_t>(m.wav_data_bytes));
        // At 176400 bytes per second, the next patch comes after another 176400 data bytes.
        m.wav_next_patch = m.wav_data_bytes + m.bytes_per_second;
    }
    return over ? OutputStatus::kLimitReached : OutputStatus::kOk;
}

OutputStatus OutputWriter::finish(std::uint64_t pcm_bytes_total) {
    Impl& m = *impl_;
    if (!m.open) return OutputStatus::kInvalid;
    // Cleared first, so neither the destructor nor a later open finishes twice, even when a step
    // below fails.
    m.open = false;
    bool ok = true;
    switch (m.spec.type) {
        case OutputType::kAvi:
            ok = avi_close(m.avi) == 0;
            m.avi = nullptr;
            // AVI returns here because it has no fd to close.
            return ok ? OutputStatus::kOk : OutputStatus::kWriteFailed;
        case OutputType::kWav:
            ok = wav_patch_sizes(m.fd, static_cast<std::uint32_t>(m.wav_data_bytes));
            break;
        case OutputType::kFlv:
            // The size of the last tag behind it, so the copy below keeps that tag.
            ok = flv_write_trailer(&m.flv);
            break;
        case OutputType::kExe: {
            const std::uint64_t per_second = m.bytes_per_second ? m.bytes_per_second : 1;
            // Whole seconds, rounded down: 500000 bytes at 176400 per second give 2.
            ok = exe_finish(&m.exe, static_cast<std::uint32_t>(pcm_bytes_total / per_second));
            break;
        }
        default:
            break;
    }
    // A failed close also makes the result kWriteFailed.
    if (::close(m.fd) != 0) ok = false;
    m.fd = -1;
    if (m.spec.type == OutputType::kFlv) {
        // Runs even when the trailer failed, and reads the temporary file only after its fd is
        // closed.
        if (flv_inject_metadata(m.temp_path.c_str(), m.output_path.c_str()) == kFlvInjectOk) {
            unlink(m.temp_path.c_str());
        } else {
            // The temporary file is a whole FLV file without metadata: it takes the final
            // name rather than being lost; if even that fails it stays where it is.
            ok = false;
            // The rename result does not change the return value.
            rename(m.temp_path.c_str(), m.output_path.c_str());
        }
    }
    return ok ? OutputStatus::kOk : OutputStatus::kWriteFailed;
}

}  // namespace karivo
