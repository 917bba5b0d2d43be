// CPU time of the slot decoder on a whole file held in memory (framing, decoding and
// synthesis; no file output). The file is $KARIVO_BENCH_FILE, else the Layer II and
// Layer III conformance streams of the shared test data. bench/compare_slot.sh runs
// it against mpg123 on ten-minute files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp3/mpa_slot_file.h"

namespace {

// Reads the whole file in 64 KiB chunks. If the file cannot be opened it returns an empty vector,
// which decode_file reports as a skip.
std::vector<std::uint8_t> read_all(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// Records the format given to begin and counts the bytes written while discarding the PCM, so no
// output cost enters the timing.
class CountSink : public karivo::MpaPcmSink {
public:
    bool begin(int rate_hz, int channels) override {
        rate = rate_hz;
        this->channels = channels;
        return true;
    }
    bool write(const std::uint8_t*, std::size_t n) override {
        bytes += n;
        return true;
    }
    int rate = 0, channels = 0;
    std::size_t bytes = 0;
};

void decode_file(benchmark::State& state, const std::string& path) {
    const std::vector<std::uint8_t> file = read_all(path);
    if (file.empty()) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    // One decoder is built outside the loop and reused by every iteration. The sink is new in each
    // round, so its byte count covers a single decode.
    karivo::MpaSlotDecoder decoder;
    double audio_s = 0;
    for (auto _ : state) {
        CountSink sink;
        karivo::mpa_decode_bytes(file.data(), file.size(), decoder, 0, sink);
        benchmark::DoNotOptimize(sink.bytes);
        // Audio seconds are bytes / (2 * channels * rate). For example, 4233600 bytes of stereo at
        // 44100 Hz give 24 s. The value stays 0 when begin was never called.
        if (sink.rate > 0 && sink.channels > 0)
            audio_s = double(sink.bytes) / (2.0 * sink.channels * sink.rate);
    }
    state.counters["audio_s"] = audio_s;
    // Throughput is counted in input file bytes, not in decoded PCM.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// KARIVO_TESTDATA, when set and non-empty, is used in place of the relative "../shared/testdata",
// which otherwise depends on the working directory.
std::string testdata(const char* name) {
    const char* env = std::getenv("KARIVO_TESTDATA");
    std::string dir = env && *env ? env : "../shared/testdata";
    return dir + "/mpeg/" + name;
}

// Runs during static initialisation through an immediately invoked lambda. A bench file registers
// only one benchmark; otherwise the four listed streams are registered, and any that cannot be
// read skip at run time.
const bool registered = [] {
    const char* file = std::getenv("KARIVO_BENCH_FILE");
    if (file && *file) {
        // The path is copied into the lambda as a std::string rather than kept as the getenv
        // pointer.
        benchmark::RegisterBenchmark("slot_decode_file", [path = std::string(file)](
                                                             benchmark::State& s) {
            decode_file(s, path);
        })->Unit(benchmark::kMillisecond);
        return true;
    }
    for (const char* name : {"l1-fl1.bit", "l2-fl10.bit", "l3-compl.bit", "l3-hecommon.bit"})
        benchmark::RegisterBenchmark(
            (std::string("slot_decode/") + name).c_str(),
            [path = testdata(name)](benchmark::State& s) { decode_file(s, path); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
