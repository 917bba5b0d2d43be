// Google Benchmark of the Mp3Sd stream decoder: decodes a whole MP3 held in memory.
// The stream is KARIVO_BENCH_FILE when set, else ten seconds of a tone and noise made with
// lame at 44.1 kHz (MPEG-1) and at 22.05 kHz (MPEG-2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp3/mp3sd.h"

namespace {

// Reads the whole file in 64 KiB chunks. If the file cannot be opened it returns an empty vector,
// and decode_all turns that into a skipped benchmark.
std::vector<std::uint8_t> read_all(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// Ten seconds of music-like sound encoded by lame at the given rate and bit rate.
std::vector<std::uint8_t> make_stream(int rate_hz, int kbps) {
    // A non-empty KARIVO_BENCH_FILE takes precedence over generation. Both benchmarks then decode
    // that same file, and rate_hz and kbps are not used.
    const char* file = std::getenv("KARIVO_BENCH_FILE");
    if (file != nullptr && *file) return read_all(file);
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string raw = dir + "/bench_mp3sd_" + std::to_string(rate_hz) + ".raw";
    const std::string mp3 = dir + "/bench_mp3sd_" + std::to_string(rate_hz) + ".mp3";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    if (f == nullptr) return {};
    // A linear congruential generator seeded with 1, so every run produces the same samples. Its
    // upper 16 bits become noise in [-0.5, 0.5) times 4000, which is about ±2000.
    std::uint32_t noise = 1;
    // rate_hz * 10 frames make ten seconds. Each frame writes two interleaved 16-bit samples in
    // host byte order, and the lame command below reads them as signed little-endian.
    for (int i = 0; i < rate_hz * 10; ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        for (int ch = 0; ch < 2; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            // The left channel is 440 Hz and the right is 660 Hz, both over a shared 3100 Hz tone.
            // The peak is 8000 + 3000 + 2000 = 13000, inside the int16 range, so the cast below
            // does not wrap.
            const double v = 8000 * std::sin(2 * M_PI * (440 + 220 * ch) * t) +
                             3000 * std::sin(2 * M_PI * 3100 * t) +
                             (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 4000;
            const std::int16_t s = static_cast<std::int16_t>(v);
            std::fwrite(&s, 2, 1, f);
        }
    }
    std::fclose(f);
    // -s takes kHz, so 44100 becomes "44.100000". -r marks raw input, -m j asks for joint stereo
    // and -b sets a constant bit rate in kbit/s.
    const std::string cmd = "lame --quiet -r -s " + std::to_string(rate_hz / 1000.0) +
                            " --bitwidth 16 --signed --little-endian -m j -b " +
                            std::to_string(kbps) + " '" + raw + "' '" + mp3 + "' 2>/dev/null";
    std::vector<std::uint8_t> bytes;
    // A nonzero status from system (lame absent or failing) leaves bytes empty. Both temporary
    // files are removed either way.
    if (std::system(cmd.c_str()) == 0) bytes = read_all(mp3);
    std::remove(raw.c_str());
    std::remove(mp3.c_str());
    return bytes;
}

void decode_all(benchmark::State& state, const std::vector<std::uint8_t>& stream) {
    if (stream.empty()) {
        state.SkipWithError("no stream (lame missing?)");
        return;
    }
    // Holds 1152 stereo 16-bit samples. The size passed to mp3sd_decode is in bytes: 2304 * 2 =
    // 4608.
    std::vector<std::int16_t> pcm(1152 * 2);
    std::int64_t frames = 0;
    for (auto _ : state) {
        karivo::Mp3SdHandle* h = nullptr;
        // Each timed round opens a fresh decoder, so it decodes the stream from the start. Open
        // and close are part of the measured time.
        karivo::mp3sd_open(&h, 0, 0, 0, 1);
        std::size_t pos = 0;
        for (;;) {
            // Offers everything not yet fed. The decoder may accept less, so pos moves only by
            // `accepted`, and feeding stops once every byte is in.
            if (pos < stream.size()) {
                int accepted = 0;
                karivo::mp3sd_feed(h, stream.data() + pos, static_cast<int>(stream.size() - pos),
                                   &accepted);
                pos += static_cast<std::size_t>(accepted);
            }
            int written = 0;
            const karivo::Mp3SdStatus st =
                karivo::mp3sd_decode(h, pcm.data(), static_cast<int>(pcm.size() * 2), &written);
            // Each valid output counts as one frame. DoNotOptimize keeps the decoded samples from
            // being treated as unused.
            if (karivo::mp3sd_output_valid(st)) {
                ++frames;
                benchmark::DoNotOptimize(pcm.data());
            } else if (st != karivo::Mp3SdStatus::sync_lost && pos >= stream.size()) {
                break;
            }
        }
        karivo::mp3sd_close(h);
    }
    // frames adds up over all iterations, and kIsRate divides it by the elapsed time to give
    // frames per second.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Mp3SdMpeg1(benchmark::State& state) {
    // A function-local static, so the stream (and the lame run) is made once, on the first call,
    // and reused by every repetition.
    static const std::vector<std::uint8_t> stream = make_stream(44100, 128);
    decode_all(state, stream);
}
BENCHMARK(BM_Mp3SdMpeg1)->Unit(benchmark::kMillisecond);

// 22050 Hz is an MPEG-2 sample rate, encoded here at 64 kbit/s.
void BM_Mp3SdMpeg2(benchmark::State& state) {
    static const std::vector<std::uint8_t> stream = make_stream(22050, 64);
    decode_all(state, stream);
}
BENCHMARK(BM_Mp3SdMpeg2)->Unit(benchmark::kMillisecond);

}  // namespace
