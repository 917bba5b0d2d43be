#include "exe_playback.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "mp3/mpa_header.h"
#include "mp3/mpa_slot.h"
#include "platform/audio/audio_backend.h"

namespace karivo {

namespace {

// A frame starts at `pos` when its header is valid and the frame fits the buffer.
bool frame_at(const std::vector<std::uint8_t>& mp3, std::size_t pos, MpaHeader* h, int* bytes) {
    if (pos + 4 > mp3.size() || mpa_parse_header(&mp3[pos], h) != 0) return false;
    const int kbps = mpa_bitrate_kbps(h->version, h->layer, h->bitrate_index);
    const int n = mpa_frame_length_bytes(h->version, h->layer, kbps, h->sample_rate, h->padding);
    if (n < 4 || n > kMpaFrameEntryBytes || pos + static_cast<std::size_t>(n) > mp3.size())
        return false;
    *bytes = n;
    return true;
}

// Calls fn(pos, header, bytes) for every frame, skipping bytes that start none.
template <typename Fn>
void for_each_frame(const std::vector<std::uint8_t>& mp3, Fn fn) {
    std::size_t pos = 0;
    MpaHeader h;
    int bytes = 0;
    while (pos + 4 <= mp3.size()) {
        if (!frame_at(mp3, pos, &h, &bytes)) {
            ++pos;
            continue;
        }
        if (!fn(pos, h, bytes)) return;
        pos += static_cast<std::size_t>(bytes);
    }
}

constexpr int kBufferCount = 6;
constexpr std::uint32_t kBufferBytes = 32768;

// Playback buffers handed to the device and returned through its handler.
class BufferPool {
public:
    BufferPool() {
        for (auto& b : buffers_) {
            storage_.push_back(std::make_unique<std::uint8_t[]>(kBufferBytes));
            b.data = storage_.back().get();
        }
    }
    WaveBuffer* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            for (auto& b : buffers_)
                if (!b.queued) return &b;
            if (failed_) return nullptr;
            done_.wait(lock);
        }
    }
    void on_notice(WaveOutNotice notice, WaveBuffer* b) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (notice == WaveOutNotice::kDone && b) b->queued = false;
        if (notice == WaveOutNotice::kError) failed_ = true;
        done_.notify_all();
    }
    void mark_queued(WaveBuffer* b) {
        std::lock_guard<std::mutex> lock(mutex_);
        b->queued = true;
    }
    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    WaveBuffer buffers_[kBufferCount];
    std::vector<std::unique_ptr<std::uint8_t[]>> storage_;
    bool failed_ = false;
};

}  // namespace

double exe_mp3_duration_s(const std::vector<std::uint8_t>& mp3) {
    double seconds = 0;
    for_each_frame(mp3, [&](std::size_t, const MpaHeader& h, int) {
        seconds += static_cast<double>(mpa_samples_per_frame(h.version, h.layer)) / h.sample_rate;
        return true;
    });
    return seconds;
}

ExePlayResult exe_play_mp3(const std::vector<std::uint8_t>& mp3, ExePlayStats* stats) {
    ExePlayStats local;
    ExePlayStats& st = stats ? *stats : local;
    st = ExePlayStats{};
    auto decoder = std::make_unique<MpaSlotDecoder>();
    const int slot = 0;
    bool opened = false;
    for_each_frame(mp3, [&](std::size_t pos, const MpaHeader&, int bytes) {
        opened = mpa_slot_open(*decoder, slot, &mp3[pos], static_cast<std::size_t>(bytes)) == 0;
        return !opened;
    });
    MpaStreamInfo info;
    if (!opened || !mpa_slot_stream_info(*decoder, slot, &info)) return ExePlayResult::kNoFrames;
    st.sample_rate = info.sample_rate_hz;
    st.channels = info.channels;

    AudioBackend* backend = audio_backend();
    if (!backend) return ExePlayResult::kNoDevice;
    std::unique_ptr<WaveOut> out = backend->make_wave_out();
    BufferPool pool;
    PcmFormat format;
    format.rate_hz = info.sample_rate_hz;
    format.channels = info.channels;
    format.bits = 16;
    if (!out || out->open(format, [&pool](WaveOutNotice n, WaveBuffer* b) {
            pool.on_notice(n, b);
        }) != AudioResult::kOk)
        return ExePlayResult::kNoDevice;

    auto entry = std::make_unique<MpaFrameEntry>();
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(info.out_bytes) * 2 + 4608 * 2);
    WaveBuffer* current = nullptr;
    bool device_ok = true;
    auto flush = [&]() {
        if (!current || current->buffer_bytes == 0) return;
        pool.mark_queued(current);
        if (out->write(current) != AudioResult::kOk) {
            pool.on_notice(WaveOutNotice::kDone, current);
            device_ok = false;
        }
        current = nullptr;
    };
    for_each_frame(mp3, [&](std::size_t pos, const MpaHeader&, int bytes) {
        std::memcpy(entry->data, &mp3[pos], static_cast<std::size_t>(bytes));
        entry->length = bytes;
        const int n = mpa_slot_decode_batch(*decoder, slot, entry.get(), 1, pcm.data(),
                                            static_cast<int>(pcm.size()));
        if (n <= 0) return true;  // a damaged frame is left out
        ++st.frames;
        st.pcm_bytes += static_cast<std::uint64_t>(n);
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            if (!current) {
                current = pool.take();
                if (!current) {
                    device_ok = false;
                    return false;
                }
                current->buffer_bytes = 0;
            }
            const std::size_t room = kBufferBytes - current->buffer_bytes;
            const std::size_t take = std::min(room, static_cast<std::size_t>(n) - done);
            std::memcpy(current->data + current->buffer_bytes, pcm.data() + done, take);
            current->buffer_bytes += static_cast<std::uint32_t>(take);
            done += take;
            if (current->buffer_bytes == kBufferBytes) flush();
            if (!device_ok) return false;
        }
        return true;
    });
    flush();
    out->close();
    mpa_slot_release(*decoder, slot);
    if (!device_ok || pool.failed()) return ExePlayResult::kDeviceError;
    return st.frames > 0 ? ExePlayResult::kOk : ExePlayResult::kNoFrames;
}

}  // namespace karivo
