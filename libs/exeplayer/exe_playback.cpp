/*
 * Plays a buffer of MP3 bytes through the audio backend. The bytes are fed to an Mp3Sd decoder in
 * pieces of at most 4096. Decoded PCM is copied into six 32768-byte pool buffers, and each full
 * buffer is queued on the device. The device opens at the first decoded output, using that
 * stream's rate and channel count. Buffers return to the pool through the device's notice handler,
 * and take blocks until one returns or an error is reported. Separately, a frame walker sums frame
 * durations from headers alone.
 */
#include "exe_playback.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "mp3/mp3sd.h"
#include "mp3/mpa_header.h"
#include "platform/audio/audio_backend.h"

namespace karivo {

namespace {

// A frame starts at `pos` when its header is valid and the whole frame is there (2881 bytes
// is the longest Layer III frame).
bool frame_at(const std::vector<std::uint8_t>& mp3, std::size_t pos, MpaHeader* h, int* bytes) {
    if (pos + 4 > mp3.size() || mpa_parse_header(&mp3[pos], h) != 0) return false;
    const int kbps = mpa_bitrate_kbps(h->version, h->layer, h->bitrate_index);
    const int n = mpa_frame_length_bytes(h->version, h->layer, kbps, h->sample_rate, h->padding);
    // A header that parses but whose frame runs past the end counts as no frame, so a cut-off last
    // frame is skipped byte by byte.
    if (n < 4 || n > 2881 || pos + static_cast<std::size_t>(n) > mp3.size()) return false;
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
        // Bytes between frames are stepped over one at a time until a header parses.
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
    // Each WaveBuffer's data points into a heap block owned by storage_, so the pointers stay put
    // while buffers are queued.
    BufferPool() {
        for (auto& b : buffers_) {
            storage_.push_back(std::make_unique<std::uint8_t[]>(kBufferBytes));
            b.data = storage_.back().get();
        }
    }
    // Returns the first buffer not queued and otherwise waits on done_; after a device error it
    // returns null instead of waiting.
    WaveBuffer* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            for (auto& b : buffers_)
                if (!b.queued) return &b;
            if (failed_) return nullptr;
            done_.wait(lock);
        }
    }
    // Reached from the device's handler: a done notice frees the buffer, an error marks the pool
    // failed, and both wake take.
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
        // Each frame adds its samples over its rate: 1152 samples at 44100 Hz is about 0.0261 s,
        // so 1000 such frames give about 26.1 s.
        seconds += static_cast<double>(mpa_samples_per_frame(h.version, h.layer)) / h.sample_rate;
        return true;
    });
    return seconds;
}

ExePlayResult exe_play_mp3(const std::vector<std::uint8_t>& mp3, ExePlayStats* stats) {
    ExePlayStats local;
    ExePlayStats& st = stats ? *stats : local;
    st = ExePlayStats{};
    Mp3SdHandle* decoder = nullptr;
    // A failed open, or a null handle, is reported as no frames.
    if (!mp3sd_output_valid(mp3sd_open(&decoder, 0, 0, 0, 1)) || !decoder)
        return ExePlayResult::kNoFrames;
    // Closer frees the decoder on every return path, kNoDevice included.
    struct Closer {
        Mp3SdHandle* h;
        ~Closer() { mp3sd_close(h); }
    } closer{decoder};

    // pool is declared before out, so out is destroyed first while its handler can still reach the
    // pool.
    BufferPool pool;
    std::unique_ptr<WaveOut> out;
    bool device_ok = true;
    WaveBuffer* current = nullptr;
    auto flush = [&]() {
        if (!current || current->buffer_bytes == 0) return;
        // Marking before write keeps a done notice that arrives during write from being
        // overwritten.
        pool.mark_queued(current);
        if (out->write(current) != AudioResult::kOk) {
            // A refused write hands the buffer back to the pool and ends the loop.
            pool.on_notice(WaveOutNotice::kDone, current);
            device_ok = false;
        }
        current = nullptr;
    };
    // Opens the device for the format of the first decoded frame.
    auto open_device = [&]() {
        Mp3SdInfo info{};
        mp3sd_get_info(decoder, &info);
        st.sample_rate = info.sample_rate_hz;
        st.channels = info.channels;
        AudioBackend* backend = audio_backend();
        if (!backend) return false;
        out = backend->make_wave_out();
        PcmFormat format;
        format.rate_hz = info.sample_rate_hz;
        format.channels = info.channels;
        format.bits = 16;
        return out && out->open(format, [&pool](WaveOutNotice n, WaveBuffer* b) {
            pool.on_notice(n, b);
        }) == AudioResult::kOk;
    };

    std::vector<std::uint8_t> pcm(8192);
    std::size_t fed = 0;
    int idle_at_end = 0;  // decode calls without output once every byte is fed
    while (device_ok) {
        if (fed < mp3.size()) {
            int accepted = 0;
            // fed moves only by what was accepted, so the rest is offered again next turn.
            const int piece = static_cast<int>(std::min<std::size_t>(mp3.size() - fed, 4096));
            mp3sd_feed(decoder, &mp3[fed], piece, &accepted);
            fed += static_cast<std::size_t>(accepted > 0 ? accepted : 0);
        }
        int written = 0;
        const Mp3SdStatus status =
            mp3sd_decode(decoder, pcm.data(), static_cast<int>(pcm.size()), &written);
        // With no output, the loop ends once every byte is fed and the decoder asks for data or
        // reports the end, or after nine idle calls; until then it keeps feeding.
        if (!mp3sd_output_valid(status) || written <= 0) {
            if (fed >= mp3.size() && (status == Mp3SdStatus::need_data ||
                                      status == Mp3SdStatus::end_of_stream || ++idle_at_end > 8))
                break;
            if (status == Mp3SdStatus::invalid_handle || status == Mp3SdStatus::bad_parameter)
                break;
            continue;
        }
        idle_at_end = 0;
        // The device opens at the first output, so its format matches the decoded stream.
        if (!out && !open_device()) return ExePlayResult::kNoDevice;
        // frames counts decode calls that produced output.
        ++st.frames;
        st.pcm_bytes += static_cast<std::uint64_t>(written);
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(written) && device_ok) {
            if (!current) {
                current = pool.take();
                if (!current) {
                    device_ok = false;
                    break;
                }
                current->buffer_bytes = 0;
            }
            // Full buffers are flushed at 32768 bytes: eight 4608-byte outputs fill one (7 × 4608
            // = 32256, then 512 more) and leave 4096 for the next.
            const std::size_t room = kBufferBytes - current->buffer_bytes;
            const std::size_t take = std::min(room, static_cast<std::size_t>(written) - done);
            std::memcpy(current->data + current->buffer_bytes, pcm.data() + done, take);
            current->buffer_bytes += static_cast<std::uint32_t>(take);
            done += take;
            if (current->buffer_bytes == kBufferBytes) flush();
        }
    }
    // No output ever opened the device, so there was nothing to play.
    if (!out) return ExePlayResult::kNoFrames;
    // The last, partly filled buffer is queued unless the device already failed.
    if (device_ok) flush();
    out->close();
    // A refused write or an error notice from the device gives kDeviceError.
    if (!device_ok || pool.failed()) return ExePlayResult::kDeviceError;
    return st.frames > 0 ? ExePlayResult::kOk : ExePlayResult::kNoFrames;
}

}  // namespace karivo
