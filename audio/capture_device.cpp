#include "audio/capture_device.h"

#include <new>

namespace karivo {

int capture_block_bytes(int sample_rate, int channels) {
    long long bytes = (long long)channels * sample_rate / 5;
    bytes -= bytes % 512;
    if (bytes < 1024) return 1024;
    if (bytes > 8192) return 4096;
    return int(bytes);
}

CaptureDevice::CaptureDevice(EngineState& state, CaptureRing& ring, AudioBackend* backend)
    : state_(state), ring_(ring), backend_(backend) {}

CaptureDevice::~CaptureDevice() { capture_close(); }

void CaptureDevice::set_block_bytes(int bytes) {
    if (bytes < 1) bytes = 1;
    if (bytes > kWorkBytes) bytes = kWorkBytes;
    block_bytes_ = bytes;
}

int CaptureDevice::capture_open(int sample_rate, int channels, int bits_per_sample) {
    capture_close();
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[block_bytes_]);
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[kWorkBytes]);
    if (!buffer || !work) return kOpenNoMemory;

    AudioBackend* backend = backend_ ? backend_ : audio_backend();
    if (!backend) return kOpenDeviceFailed;
    std::unique_ptr<WaveIn> wave_in = backend->make_wave_in();
    if (!wave_in) return kOpenDeviceFailed;
    failed_.store(false, std::memory_order_release);
    channels_ = channels;
    PcmFormat format{sample_rate, channels, bits_per_sample};
    AudioResult r =
        wave_in->open(format, [this](WaveInNotice notice, WaveBuffer* b) { on_notice(notice, b); });
    if (r != AudioResult::kOk) return kOpenDeviceFailed;

    if (!ring_.allocate(block_bytes_)) {
        wave_in->close();
        return kOpenNoMemory;
    }
    capture_buffer_ = std::move(buffer);
    work_ = std::move(work);
    header_ = WaveBuffer{capture_buffer_.get(), std::uint32_t(block_bytes_)};
    wave_in_ = std::move(wave_in);
    // Errors of queueing and starting show up as a device failure notice or as
    // silence; the caller's stop path handles both.
    wave_in_->add_buffer(&header_);
    start_display_thread();
    wave_in_->start();
    return kOpenOk;
}

void CaptureDevice::start_display_thread() {
    // The live waveform/spectrum display runs beside the capture; it draws only
    // during a plain recording and ends at once otherwise.
    if (display_thread_starter_) display_thread_starter_();
}

void CaptureDevice::capture_close() {
    if (!wave_in_) return;
    // close() stops, hands the buffer back (ignored: 0 bytes) and guarantees no
    // further notice, so the buffers can go right after it.
    wave_in_->close();
    wave_in_.reset();
    capture_buffer_.reset();
    work_.reset();
    header_ = WaveBuffer{};
}

}  // namespace karivo
