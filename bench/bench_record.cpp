// The plain recording's block path on the capture thread: filters, level meter and
// write_pcm_block for one 4096-byte block (0.023 s at 44100 Hz stereo). The
// "x_realtime" counter is the audio time handled per second of CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/recording_controller.h"
#include "libs/tessup/tessup.h"
#include "output/encova_binding.h"
#include "platform/msg.h"

namespace karivo {
namespace {

// A capture that delivers nothing. The benchmark pushes blocks itself through recording_on_block,
// so open reports success and ring_push discards its data.
class NoCapture : public RecordingCapture {
public:
    int open(int, int, int, RecordingBlockSink*) override { return 0; }
    void close() override {}
    void ring_push(const std::uint8_t*, std::size_t) override {}
};

// A view that ignores status and clock updates. It returns itself as both the level and the main
// window, so posted messages reach a target that answers 0.
class QuietPage : public RecordingView, public MsgTarget {
public:
    void show_status(const std::string&) override {}
    void show_clock(const std::string&) override {}
    void set_recording_state(bool) override {}
    MsgTarget* level_window() override { return this; }
    MsgTarget* main_window() override { return this; }
    LParam on_message(unsigned, WParam, LParam) override { return 0; }
};

// 4096 bytes are 1024 stereo 16-bit frames, which is 1024 / 44100 ≈ 0.023 s.
constexpr std::size_t kBlockBytes = 4096;

void BM_RecordingBlock(benchmark::State& bench, int output_type, bool filter_on) {
    // Static, so the library is bound once and shared by all four captures. bound() skips
    // rebinding on later calls.
    static EncovaApi encova;
    if (!encova.bound() && encova_bind(encova) != 0) {
        bench.SkipWithError("libencova.so could not be bound");
        return;
    }
    HeadlessDispatcher dispatcher;  // level messages queue here; drained per round
    // The previous dispatcher is kept so it can be restored on each exit path below, both the skip
    // path and the normal end.
    MsgDispatcher* previous = msg_install_dispatcher(&dispatcher);
    char dir_template[] = "/tmp/karivo-bench-XXXXXX";
    std::string dir = std::string(mkdtemp(dir_template)) + "/";

    EngineState state;
    NoCapture capture;
    QuietPage page;
    Ctessup filter;
    RecordingDeps deps;
    deps.state = &state;
    deps.capture = &capture;
    deps.encova = &encova;
    deps.filter = &filter;
    Settings settings;
    settings.sample_rate = 44100;
    settings.channels = 2;
    // The capture names below show the mapping: 0 is mp3, 1 is wav and 2 is flv.
    settings.output_type = output_type;
    settings.mp3_cbr_kbps = 128;
    settings.output_dir = dir;
    RecordingStartParams params;
    params.source_index = 0;
    params.noise_filter_on = filter_on;
    RecordingController controller(deps, &page);
    if (controller.recording_start(params, settings) != RecordingStartResult::kStarted) {
        bench.SkipWithError("the recording did not start");
        msg_install_dispatcher(previous);
        return;
    }
    // 43 blocks are 176128 bytes, about 0.999 s of audio. The loop cycles through them.
    std::vector<std::uint8_t> tone(kBlockBytes * 43);
    for (std::size_t i = 0; i + 1 < tone.size(); i += 2) {
        // i / 4 is the frame index (4 bytes per stereo frame), so both channels of a frame get the
        // same sample. Each sample is stored low byte first.
        auto v = static_cast<std::int16_t>(9000 * std::sin(i / 4 * 2 * M_PI * 440 / 44100.0));
        tone[i] = static_cast<std::uint8_t>(v & 0xFF);
        tone[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::vector<std::uint8_t> block(kBlockBytes);
    std::size_t at = 0;
    for (auto _ : bench) {
        // at is always a multiple of kBlockBytes, and tone.size() is 43 blocks, so the copy never
        // runs past the end.
        std::copy(tone.begin() + at, tone.begin() + at + kBlockBytes, block.begin());
        at = (at + kBlockBytes) % tone.size();
        controller.recording_on_block(block.data(), block.size());
        // Queued level messages are drained once per pass through the tone, that is every 43
        // blocks, which is about one second of audio.
        if (at == 0) dispatcher.run_pending();
    }
    // 176400 is the number of bytes in one second of 44100 Hz stereo 16-bit audio. For example,
    // 1000 iterations give 1000 * 4096 / 176400 ≈ 23.2 s, and kIsRate divides that by the run
    // time.
    const double audio_s = static_cast<double>(bench.iterations()) * kBlockBytes / 176400.0;
    bench.counters["x_realtime"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kBlockBytes));
    // Stopping comes after the timed loop, so finishing the file is not measured. The messages it
    // posts are drained before the old dispatcher returns.
    controller.recording_stop();
    dispatcher.run_pending();
    msg_install_dispatcher(previous);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The two capture arguments are output_type and filter_on.
BENCHMARK_CAPTURE(BM_RecordingBlock, mp3, 0, false);
BENCHMARK_CAPTURE(BM_RecordingBlock, mp3_filtered, 0, true);
BENCHMARK_CAPTURE(BM_RecordingBlock, wav, 1, false);
BENCHMARK_CAPTURE(BM_RecordingBlock, flv, 2, false);

}  // namespace
}  // namespace karivo
