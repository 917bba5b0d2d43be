/*
 * Turns a WAV file, from disk or memory, into interleaved 16-bit samples of a requested format,
 * and produces an endless sample stream from them. parse_wav_as walks the RIFF chunks to find the
 * format and the data, converts each sample to 16 bits, maps channels, then resamples when the
 * rates differ. VirtualSignal::fill loops the loaded samples or, when none were given, draws from
 * next_tone_sample, whose frame counter, channel index and noise state persist between calls.
 */
#include "platform/audio/virtual/virtual_signal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace karivo {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

struct WavFormat {
    int tag = 0;  // 1 PCM, 3 float (extensible resolved to these)
    int channels = 0;
    int rate_hz = 0;
    int bits = 0;
};

// One sample of the file as a 16-bit value.
std::int16_t sample_at(const std::uint8_t* p, const WavFormat& f) {
    // Float samples are scaled so that 1.0 maps to 32768, then clamped: 0.5 gives 16384, 1.0 gives
    // 32767, and NaN or infinity gives 0.
    if (f.tag == 3) {
        float v;
        std::memcpy(&v, p, 4);
        double s = std::isfinite(v) ? v * 32768.0 : 0.0;
        if (s > 32767) s = 32767;
        if (s < -32768) s = -32768;
        return std::int16_t(s);
    }
    switch (f.bits) {
        case 8:
            // 8-bit WAV is unsigned around 128: byte 0 gives -32768, 128 gives 0 and 255 gives
            // 32512.
            return std::int16_t((int(p[0]) - 128) * 256);
        case 16:
            return std::int16_t(le16(p));
        case 24:
            // Wider integer samples keep only their two most significant bytes, which are the last
            // two in little-endian order.
            return std::int16_t(le16(p + 1));
        default:  // 32
            return std::int16_t(le16(p + 2));
    }
}

// A converted input is held in memory whole: 64 Mi samples (128 MiB) at most.
constexpr std::size_t kMaxConvertedSamples = std::size_t(64) << 20;

}  // namespace

bool load_wav_as(const std::string& path, const PcmFormat& format,
                 std::vector<std::int16_t>* samples_out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return parse_wav_as(bytes.data(), bytes.size(), path, format, samples_out, error);
}

bool parse_wav_as(const std::uint8_t* data_in, std::size_t file_bytes, const std::string& path,
                  const PcmFormat& format, std::vector<std::int16_t>* samples_out,
                  std::string* error) {
    struct View {
        const std::uint8_t* p;
        std::size_t n;
        std::size_t size() const { return n; }
        const std::uint8_t* data() const { return p; }
        const std::uint8_t& operator[](std::size_t i) const { return p[i]; }
    } file{data_in, file_bytes};
    if (!data_in || format.channels < 1 || format.rate_hz < 1) {
        *error = path + ": nothing to read";
        return false;
    }
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a WAV file";
        return false;
    }
    WavFormat f;
    const std::uint8_t* data = nullptr;
    std::size_t data_bytes = 0;
    std::size_t pos = 12;
    // Each chunk starts with an 8-byte header of id and size. The loop stops at the data chunk or
    // at a chunk whose stated size runs past the end.
    while (pos + 8 <= file.size()) {
        std::uint32_t size = le32(&file[pos + 4]);
        std::size_t body = pos + 8;
        std::size_t avail = file.size() - body;
        if (std::memcmp(&file[pos], "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            f.tag = le16(&file[body]);
            f.channels = le16(&file[body + 2]);
            f.rate_hz = int(le32(&file[body + 4]));
            f.bits = le16(&file[body + 14]);
            // For the extensible tag, the real format tag sits in the first two bytes of the
            // sub-format field.
            if (f.tag == 0xFFFE && size >= 40 && avail >= 40) f.tag = le16(&file[body + 24]);
        } else if (std::memcmp(&file[pos], "data", 4) == 0) {
            data = &file[body];
            // A streamed file may carry a size larger than what follows.
            data_bytes = size < avail ? size : avail;
            break;
        }
        if (size > avail) break;
        // An odd-sized body is followed by one pad byte: a 15-byte chunk at 12 puts the next
        // header at 12 + 8 + 15 + 1 = 36.
        pos = body + size + (size & 1);
    }
    bool supported =
        (f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32)) ||
        (f.tag == 3 && f.bits == 32);
    if (!supported || f.channels < 1 || f.channels > 32 || f.rate_hz < 1000 || f.rate_hz > 384000) {
        *error = path + ": unsupported WAV format";
        return false;
    }
    std::size_t frame_bytes = std::size_t(f.channels) * (f.bits / 8);
    // A trailing partial frame is dropped, and a file without a data chunk counts as zero frames.
    std::size_t frames = data ? data_bytes / frame_bytes : 0;
    if (frames == 0) {
        *error = path + " holds no samples";
        return false;
    }

    // Channel conversion first, at the file's rate.
    const int out_ch = format.channels;
    std::vector<std::int16_t> mapped(frames * out_ch);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = data + i * frame_bytes;
        if (out_ch == f.channels) {
            for (int c = 0; c < out_ch; ++c)
                mapped[i * out_ch + c] = sample_at(frame + c * (f.bits / 8), f);
        } else if (out_ch == 1) {
            long sum = 0;
            for (int c = 0; c < f.channels; ++c) sum += sample_at(frame + c * (f.bits / 8), f);
            // Mixing down to mono averages all file channels, so stereo -1000 and 3000 gives 1000.
            mapped[i] = std::int16_t(sum / f.channels);
        } else {
            // Other counts repeat the file channels in order: mono to stereo duplicates, stereo to
            // four channels gives L R L R, and three channels to two keep the first two.
            for (int c = 0; c < out_ch; ++c)
                mapped[i * out_ch + c] = sample_at(frame + (c % f.channels) * (f.bits / 8), f);
        }
    }
    if (f.rate_hz == format.rate_hz) {
        *samples_out = std::move(mapped);
        return true;
    }
    // Rate conversion by linear interpolation: good enough for a test signal.
    double step = double(f.rate_hz) / format.rate_hz;
    // step is file frames per output frame: 48000 Hz to 44100 Hz gives a step of about 1.088, so
    // 48000 input frames become 44100.
    std::size_t out_frames = std::size_t(double(frames) / step);
    if (double(out_frames) * out_ch > double(kMaxConvertedSamples)) {
        *error = path + " is too long for the virtual input";
        return false;
    }
    if (out_frames == 0) out_frames = 1;
    samples_out->assign(out_frames * out_ch, 0);
    for (std::size_t j = 0; j < out_frames; ++j) {
        double x = j * step;
        std::size_t i0 = std::size_t(x);
        // The index is clamped to the last frame and i1 repeats it at the end, so interpolation
        // never reads past mapped.
        if (i0 >= frames) i0 = frames - 1;
        std::size_t i1 = i0 + 1 < frames ? i0 + 1 : i0;
        double t = x - double(i0);
        for (int c = 0; c < out_ch; ++c) {
            double v = mapped[i0 * out_ch + c] * (1 - t) + mapped[i1 * out_ch + c] * t;
            (*samples_out)[j * out_ch + c] = std::int16_t(std::lrint(v));
        }
    }
    return true;
}

VirtualSignal::VirtualSignal(const PcmFormat& format, std::vector<std::int16_t> samples)
    : format_(format), samples_(std::move(samples)) {}

std::int16_t VirtualSignal::next_tone_sample() {
    if (tone_channel_ == 0) {
        // The frame is taken modulo the rate. Since the tone has a whole number of cycles per
        // second, the phase is unchanged while the double stays small.
        double phase = 2.0 * M_PI * kToneHz * double(tone_frame_ % std::uint64_t(format_.rate_hz)) /
                       format_.rate_hz;
        noise_state_ = noise_state_ * 1664525u + 1013904223u;
        // A linear congruential step whose upper bits give noise in -200..200, so tone plus noise
        // stays within about ±8200.
        int noise = int((noise_state_ >> 16) % (2 * kNoiseAmplitude + 1)) - kNoiseAmplitude;
        tone_value_ = std::int16_t(std::lrint(kToneAmplitude * std::sin(phase)) + noise);
        ++tone_frame_;
    }
    // The value is computed on channel 0 and repeated for the other channels of the frame, so
    // every channel carries the same sample.
    tone_channel_ = (tone_channel_ + 1) % format_.channels;
    return tone_value_;
}

void VirtualSignal::fill(std::uint8_t* out, std::uint32_t bytes) {
    std::uint32_t count = bytes / 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int16_t v;
        if (samples_.empty()) {
            v = next_tone_sample();
        } else {
            v = samples_[position_];
            // After the last sample the loop restarts at sample 0.
            if (++position_ == samples_.size()) position_ = 0;
        }
        out[2 * i] = std::uint8_t(std::uint16_t(v) & 0xFF);
        out[2 * i + 1] = std::uint8_t(std::uint16_t(v) >> 8);
    }
}

}  // namespace karivo
