// Cost of the live DSP paths on one 4096-byte block (44100 Hz stereo unless named):
// MP3 encoding through libencova.so, the noise filters and the rate converter of
// Ctessup, and the effects of libfonwell.so with every effect on. The counter
// x_realtime is seconds of audio processed per second of CPU; 100 / x_realtime is
// the percentage of one core the path takes in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "libs/tessup/tessup.h"
#include "output/encova_binding.h"
#include "platform/library.h"

namespace {

// Interleaved 16-bit test signal: channel ch is a sine of 440 + 200*ch Hz at amplitude 9000, plus
// a term from -300 to 299 that depends only on i. No sample's magnitude exceeds 9300.
std::vector<std::int16_t> tone_block(int rate_hz, int channels, std::size_t frames) {
    std::vector<std::int16_t> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            s[i * channels + ch] = static_cast<std::int16_t>(
                9000 * std::sin(2 * std::numbers::pi * (440.0 + 200 * ch) * i / rate_hz) +
                (static_cast<int>(i * 2654435761u >> 20) % 600) - 300);
    return s;
}

// kIsRate divides the audio seconds by the measured time: an x_realtime of 50 means 50 s of audio
// per CPU second, 2% of a core.
void set_realtime(benchmark::State& state, double audio_seconds_per_iteration) {
    state.counters["x_realtime"] =
        benchmark::Counter(audio_seconds_per_iteration * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_EncodeBlock(benchmark::State& state) {
    karivo::EncovaApi api;
    if (karivo::encova_bind(api) != 0) {
        state.SkipWithError("libencova.so not found beside the benchmark");
        return;
    }
    const int mode = static_cast<int>(state.range(0));  // 0 CBR 128, 1 VBR q4, 2 ABR 128
    int frame_samples = 0, out_capacity = 0;
    api.encova_set_tag(1);
    if (mode == 0) api.encovainit_new(&frame_samples, &out_capacity, 44100, 128, 2, 0);
    if (mode == 1) api.encovainit_vbr(&frame_samples, &out_capacity, 44100, 128, 2, 0, 4, 32, 320);
    if (mode == 2) api.encovainit_abr(&frame_samples, &out_capacity, 44100, 128, 2, 0, 128);
    auto pcm = tone_block(44100, 2, 44100);  // one second, fed block by block
    // The output is sized to the capacity reported by the init call of the chosen mode.
    std::vector<unsigned char> out(out_capacity);
    std::size_t pos = 0;
    for (auto _ : state) {
        // One 4096-byte block split as the recording path splits it.
        std::size_t left = 2048;
        while (left > 0) {
            // Each piece holds at most frame_samples samples; with frame_samples 1152, the 2048
            // split into 1152 and 896.
            const std::size_t n = std::min<std::size_t>(left, frame_samples);
            // pos wraps to the start when a piece would run past the tone's 88200 samples.
            if (pos + n > pcm.size()) pos = 0;
            benchmark::DoNotOptimize(
                api.encovacode(pcm.data() + pos, static_cast<int>(n), out.data()));
            pos += n;
            left -= n;
        }
    }
    set_realtime(state, 1024.0 / 44100);
}
BENCHMARK(BM_EncodeBlock)->Arg(0)->Arg(1)->Arg(2);

void BM_NoiseFilters(benchmark::State& state) {
    Ctessup t;
    t.set_low_filter(3000, 0.5f, 44100, 2);
    t.set_high_filter(200, 0.5f, 44100, 2);
    // 1024 stereo frames are the 4096 bytes filtered in place, so each iteration filters the
    // previous one's output.
    auto block = tone_block(44100, 2, 1024);
    for (auto _ : state) {
        auto* p = reinterpret_cast<unsigned char*>(block.data());
        t.low_filter_data(p, 4096, 2, 16);
        t.high_filter_data(p, 4096, 2, 16);
        // ClobberMemory keeps the in-place writes observable so the filtering is not optimised
        // away.
        benchmark::ClobberMemory();
    }
    set_realtime(state, 1024.0 / 44100);
}
BENCHMARK(BM_NoiseFilters);

void BM_ConvertMono22050ToStereo44100(benchmark::State& state) {
    Ctessup t;
    const int n = t.pcm_init(2.0, 0, 1, 16);
    t.pcm_setch(2);
    t.pcm_setbit(16);
    // 2304 mono frames, passed below as 4608 bytes.
    auto decoded = tone_block(22050, 1, 576 * 4);  // a few MPEG-2 frames
    // The output buffer is six times the size pcm_init returned.
    std::vector<unsigned char> out(6 * static_cast<std::size_t>(n));
    for (auto _ : state)
        benchmark::DoNotOptimize(t.pcm_change(reinterpret_cast<unsigned char*>(decoded.data()),
                                              static_cast<int>(decoded.size() * 2), out.data(),
                                              static_cast<int>(out.size()), true));
    // 2304 / 22050 is about 0.1045 s of audio per iteration.
    set_realtime(state, 576.0 * 4 / 22050);
}
BENCHMARK(BM_ConvertMono22050ToStereo44100);

void BM_EffectsAllOn(benchmark::State& state) {
    karivo::Library lib;
    if (!lib.load("libfonwell.so")) {
        state.SkipWithError("libfonwell.so not found beside the benchmark");
        return;
    }
    // Each library entry point is looked up by name and cast to the signature it is called with.
    auto init = reinterpret_cast<int (*)(int, int, int)>(lib.symbol("zorvmix_init"));
    auto change = reinterpret_cast<int (*)(unsigned char*, int)>(lib.symbol("zorvmix_change"));
    auto echo = reinterpret_cast<void (*)(int, int, int)>(lib.symbol("zorvmix_setecho"));
    auto iir = reinterpret_cast<void (*)(int, int, int)>(lib.symbol("zorvmix_setiir"));
    auto level = reinterpret_cast<void (*)(int)>(lib.symbol("zorvmix_setlevel"));
    auto reverb = reinterpret_cast<void (*)(int)>(lib.symbol("zorvmix_setreverb"));
    // init runs before the effect setters.
    init(44100, 2, 0);
    echo(250, 40, 50);
    iir(6, -3, 4);
    level(90);
    reverb(40);
    auto block = tone_block(44100, 2, 1024);
    for (auto _ : state) {
        change(reinterpret_cast<unsigned char*>(block.data()), 4096);
        benchmark::ClobberMemory();
    }
    // These calls come after the timed loop, so the settings they make are not measured.
    echo(300, 40, 0);
    iir(0, 0, 0);
    level(100);
    reverb(0);
    set_realtime(state, 1024.0 / 44100);
}
BENCHMARK(BM_EffectsAllOn);

}  // namespace
