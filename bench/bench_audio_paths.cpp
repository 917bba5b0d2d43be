// Cost of the live audio paths without pacing: the capture ring, the whole
// record-mix capture path (virtual device thread, handler copy, noise filters, ring
// push) and the playback queue's write, per 4096-byte block (23 ms of 44100 Hz
// stereo, the engine's block).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/capture_device.h"
#include "audio/capture_ring.h"
#include "audio/playback_queue.h"
#include "libs/tessup/tessup.h"
#include "platform/audio/virtual/virtual_backend.h"

namespace karivo {
namespace {

constexpr int kBlockBytes = 4096;

void BM_CaptureRingPushPop(benchmark::State& state) {
    CaptureRing ring;
    ring.allocate(kBlockBytes);
    std::vector<std::uint8_t> block(kBlockBytes, 1), out(8192);
    for (auto _ : state) {
        ring.push(block.data(), kBlockBytes);
        benchmark::DoNotOptimize(ring.pop(out.data(), int(out.size())));
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_CaptureRingPushPop);

// One iteration = one block through the record-mix capture path, taken from the
// ring by the consumer.
void BM_RecordMixCapturePath(benchmark::State& state) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    unsetenv("KARIVO_VIRTUAL_INPUT");
    auto backend = make_virtual_backend();
    EngineState engine;
    engine.operation = OP_RECORDMIX;
    engine.running = 1;
    engine.noise_filter_on = 1;
    Ctessup filter;
    filter.set_low_filter(8000, 0.8f, 44100, 2);
    filter.set_high_filter(80, 0.8f, 44100, 2);
    CaptureRing ring;
    CaptureDevice device(engine, ring, backend.get());
    device.set_block_bytes(kRecordMixBlockBytes);
    device.set_noise_filter(&filter);
    if (device.capture_open(44100, 2, 16) != CaptureDevice::kOpenOk) {
        state.SkipWithError("capture_open failed");
        return;
    }
    std::vector<std::uint8_t> out(8192);
    std::clock_t cpu_start = std::clock();
    for (auto _ : state) {
        while (ring.pop(out.data(), int(out.size())) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    double cpu_s = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    device.capture_close();
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
    // CPU of the whole process (device thread, handler, filters, consumer) per block,
    // against the block's 23.2 ms of audio.
    state.counters["cpu_us_per_block"] = cpu_s * 1e6 / double(state.iterations());
    state.counters["core_share_at_real_time_%"] =
        100.0 * cpu_s / (double(state.iterations()) * kBlockBytes / 176400.0);
}
BENCHMARK(BM_RecordMixCapturePath)->UseRealTime();

void BM_PlaybackQueueWrite(benchmark::State& state) {
    setenv("KARIVO_VIRTUAL_SPEED", "0", 1);
    unsetenv("KARIVO_VIRTUAL_OUTPUT");
    auto backend = make_virtual_backend();
    std::atomic<std::uint8_t> running{1};
    PlaybackQueue queue(running, backend.get());
    if (queue.playback_open({44100, 2, 16}) != PlaybackQueue::kOpenOk) {
        state.SkipWithError("playback_open failed");
        return;
    }
    std::vector<std::uint8_t> block(kBlockBytes, 3);
    for (auto _ : state) queue.playback_write(block.data(), kBlockBytes);
    queue.playback_close();
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_PlaybackQueueWrite)->UseRealTime();

}  // namespace
}  // namespace karivo
