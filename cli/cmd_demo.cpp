// karivo-cli demo: makes a short song (a few notes through the encoder, with an LRC
// lyrics file beside it) in a temporary folder, record-mixes it on the virtual
// audio device with a generated voice as the microphone, shows the progress as a
// terminal bar, and tells where the result is and what it holds.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cmd_mix_runner.h"
#include "output/encova_binding.h"
#include "platform/audio/audio_backend.h"

namespace karivo::cli {
namespace {

constexpr int kRate = 44100;
// At 44100 Hz each note is 22050 frames, and the eight entries make a 4 s song.
constexpr double kNoteSeconds = 0.5;

// C major, up and down: C4 E4 G4 C5 G4 E4 C4 and a rest.
const double kMelodyHz[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 261.63, 0.0};

// One note with a few harmonics and a soft attack and decay, interleaved stereo.
void add_note(std::vector<std::int16_t>* pcm, double hz) {
    const int frames = static_cast<int>(kNoteSeconds * kRate);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The envelope rises linearly to 1 over 20 ms, then decays as exp(-3t), down to about 0.22
        // at 0.5 s. The harmonics sum to at most 0.8, so 12000 * 0.8 = 9600 fits in int16. hz 0
        // gives a silent rest.
        const double envelope = std::min(1.0, t / 0.02) * std::exp(-3.0 * t);
        double v = 0;
        if (hz > 0)
            v = 0.5 * std::sin(2 * M_PI * hz * t) + 0.2 * std::sin(4 * M_PI * hz * t) +
                0.1 * std::sin(6 * M_PI * hz * t);
        const auto s = static_cast<std::int16_t>(12000 * envelope * v);
        pcm->push_back(s);
        pcm->push_back(s);
    }
}

// Returns true only when every byte is written and the close succeeds.
bool write_bytes(const std::string& path, const void* data, std::size_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

// Encodes the song through the encoder library into an MP3 file.
bool make_song(const std::string& path, std::string* error) {
    EncovaApi api;
    if (encova_bind(api) != 0) {
        *error = "the encoder library libencova.so could not be loaded";
        return false;
    }
    std::vector<std::int16_t> pcm;
    for (double hz : kMelodyHz) add_note(&pcm, hz);
    int frame_samples = 0, out_capacity = 0;
    api.encova_set_tag(1);
    // frame_samples and out_capacity are filled in by the call. The loop below steps through pcm
    // by frame_samples int16 values, and the last piece may be shorter.
    if (api.encovainit_new(&frame_samples, &out_capacity, kRate, 128, 2, 0) != 0) {
        *error = "the encoder refused 44100 Hz stereo at 128 kbit/s";
        return false;
    }
    // The output buffer holds at least 4096 bytes, whatever capacity the encoder reports.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(out_capacity, 4096))), mp3;
    for (std::size_t at = 0; at < pcm.size(); at += static_cast<std::size_t>(frame_samples)) {
        const int n = static_cast<int>(std::min<std::size_t>(frame_samples, pcm.size() - at));
        const int m = api.encovacode(pcm.data() + at, n, out.data());
        if (m > 0) mp3.insert(mp3.end(), out.begin(), out.begin() + m);
    }
    // encovaend is called repeatedly until it returns 0 or less, and each positive count is
    // appended.
    for (int m; (m = api.encovaend(out.data())) > 0;)
        mp3.insert(mp3.end(), out.begin(), out.begin() + m);
    // Writing the file and the encova_vbrheader step on it are both reported as a write failure.
    if (!write_bytes(path, mp3.data(), mp3.size()) || api.encova_vbrheader(path.c_str()) != 0) {
        *error = "could not write " + path;
        return false;
    }
    return true;
}

// A sung "voice" for the virtual microphone: a vowel-like tone gliding around A3
// with vibrato, as a 16-bit stereo WAV file that the capture side loops.
bool make_voice(const std::string& path) {
    // Two seconds of sound. Pitch sweeps ±20% around 220 Hz once every 2 s, with ±1% vibrato at
    // 5.5 Hz. Phase is accumulated rather than computed as hz * t, so changing pitch never jumps.
    // The peak is 7000.
    const int frames = 2 * kRate;
    std::vector<std::int16_t> pcm;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double hz = 220.0 * (1.0 + 0.2 * std::sin(2 * M_PI * 0.5 * t)) *
                          (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
        phase += 2 * M_PI * hz / kRate;
        const double v =
            0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
        const auto s = static_cast<std::int16_t>(7000 * v);
        pcm.push_back(s);
        pcm.push_back(s);
    }
    // The data size is samples * 2 bytes: 88200 frames * 2 channels * 2 = 352800.
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    std::vector<std::uint8_t> wav(44);
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, std::uint16_t v) {
        wav[at] = static_cast<std::uint8_t>(v);
        wav[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // copy_n takes only the four letters, not the literal's terminator.
    std::copy_n("RIFF", 4, wav.begin());
    put32(4, data + 36);
    std::copy_n("WAVEfmt ", 8, wav.begin() + 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kRate);
    // Byte rate is 44100 * 4 = 176400, with a block align of 4.
    put32(28, kRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::copy_n("data", 4, wav.begin() + 36);
    put32(40, data);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    wav.insert(wav.end(), bytes, bytes + data);
    return write_bytes(path, wav.data(), wav.size());
}

bool make_lyrics(const std::string& path) {
    // The timestamps follow the 0.5 s notes: C5 starts at 1.5 s, the descent at 2.0 s and the rest
    // at 3.5 s.
    const std::string lrc =
        "[ti:karivo demo]\n"
        "[00:00.00]Do, mi, sol\n"
        "[00:01.50]high do!\n"
        "[00:02.00]Sol, mi, do\n"
        "[00:03.50]and rest\n";
    return write_bytes(path, lrc.data(), lrc.size());
}

void draw_bar(int elapsed, int total) {
    const int width = 30;
    // Fills a 30-character bar in proportion, for example 2 of 4 s gives 15, and caps it at the
    // full width. The \r redraws the same line, and the flush shows it without a newline.
    const int filled = total > 0 ? std::min(width, elapsed * width / total) : 0;
    std::printf("\r[%s%s] %d/%d s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(width - filled), '.').c_str(), elapsed, total);
    std::fflush(stdout);
}

int run_demo(const CommandArgs& args) {
    MixRequest request;
    ParsedArgs parsed;
    // A nonzero result is the exit code from option parsing.
    if (int code = parse_mix_options("demo", args, {}, &request, &parsed)) return code;
    if (!request.files.empty()) {
        std::fprintf(stderr, "karivo-cli demo: takes no files\n");
        print_usage();
        return 2;
    }
    char dir_template[] = "/tmp/karivo-demo-XXXXXX";
    const char* made = mkdtemp(dir_template);
    if (!made) {
        std::fprintf(stderr, "karivo-cli demo: cannot make a temporary folder\n");
        return 1;
    }
    const std::string dir = std::string(made) + "/";
    const std::string song = dir + "demo-song.mp3", voice = dir + "demo-voice.wav";
    std::string error;
    if (!make_song(song, &error) || !make_voice(voice) || !make_lyrics(dir + "demo-song.lrc")) {
        std::fprintf(stderr, "karivo-cli demo: %s\n",
                     error.empty() ? "cannot write the demo files" : error.c_str());
        return 1;
    }
    std::printf("song: %s (%zu notes, lyrics in demo-song.lrc)\n", song.c_str(),
                sizeof kMelodyHz / sizeof kMelodyHz[0]);

    // The virtual device sings the voice into the microphone.
    setenv("KARIVO_AUDIO", "virtual", 1);
    // The virtual backend is chosen in both the environment and the selection call.
    // KARIVO_VIRTUAL_INPUT names the voice file used as the microphone.
    audio_backend_select("virtual");
    setenv("KARIVO_VIRTUAL_INPUT", voice.c_str(), 1);
    request.operation = OP_RECORDMIX;
    request.write_output = true;
    request.files = {song};
    request.settings.output_dir = dir;
    request.settings.sample_rate = kRate;
    request.settings.channels = 2;
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    int rate = 0, channels = 0, vbr = 0;
    std::int64_t bytes = 0;
    // Written by the engine thread's status texts, read by the UI thread's bar.
    std::atomic<int> total{std::max(1, mix_file_seconds(song, &rate, &channels, &vbr, &bytes))};
    request.on_second = [&](MixEngine&, int elapsed) {
        if (terminal) draw_bar(elapsed, total.load());
    };
    request.on_status = [&](const std::string& text) {
        // The progress line becomes the bar on a terminal; the rest is printed.
        const bool progress = text.size() > 4 && text.compare(text.size() - 4, 4, "]秒") == 0;
        if (progress) {
            const std::size_t slash = text.rfind('/');
            if (slash != std::string::npos) total.store(std::atoi(text.c_str() + slash + 1));
            if (!terminal) std::printf("%s\n", text.c_str());
        } else {
            std::printf("%s%s\n", terminal ? "\n" : "", text.c_str());
        }
    };
    if (terminal) draw_bar(0, total.load());
    const MixRunReport report = run_mix_request(request);
    // Success needs a kDone run, a written file, and an end of either finished or stopped.
    if (report.result != MixRunResult::kDone || !report.outcome.wrote_file ||
        (report.outcome.end != EngineEnd::kFinished && report.outcome.end != EngineEnd::kStopped)) {
        std::fprintf(stderr, "karivo-cli demo: the record-mix did not finish\n");
        return 1;
    }
    const EngineOutcome& o = report.outcome;
    const Settings& s = request.settings;
    // Seconds are bytes_in / (rate * channels * 2), for example 705600 / 176400 = 4.0 s.
    const double seconds = double(o.bytes_in) / (double(s.sample_rate) * s.channels * 2);
    struct stat st {};
    // st is zero-initialised, so a failed stat prints 0 bytes.
    stat(o.output_path.c_str(), &st);
    // output_type is clamped to 0..4 before it indexes these five names.
    const char* types[] = {"MP3", "WAV", "FLV", "EXE", "AVI"};
    std::printf("result: %s\n", o.output_path.c_str());
    std::printf("holds: %.1f s of the song mixed with the voice, %s, %d Hz, %s, %lld bytes\n",
                seconds, types[std::min(std::max(s.output_type, 0), 4)], s.sample_rate,
                s.channels == 2 ? "stereo" : "mono", static_cast<long long>(st.st_size));
    std::printf("output: %s\n", o.output_path.c_str());
    return 0;
}

}  // namespace
}  // namespace karivo::cli

// Registers the command at static initialisation. The usage line lists the options accepted
// through parse_mix_options.
KARIVO_CLI_COMMAND(demo, "demo [--type mp3|wav|flv|exe|avi] [--vocal-cut HZ,DB] [--effects]",
                   karivo::cli::run_demo);
