/*
 * Helpers shared by the output tests. They build fixed inputs (a start time, an OutputSpec, and a
 * two-tone MP3 made by the lame tool) and split MP3 byte streams into frames by reading their
 * headers. They also feed those frames through an OutputWriter and read results back with ffmpeg,
 * mpg123, ffprobe and byte-order readers. make_mp3_fixture fills its frame list through
 * split_mp3_frames, and write_fixture later groups that list into writer calls. Outside tools run
 * through run_command; make_mp3_fixture and the ffprobe helpers report a missing or failing tool
 * as false, an empty string or an empty map.
 */
#include "tests/output/output_test_support.h"

#include <cmath>
#include <cstdlib>

#include "tests/support/test_env.h"

namespace karivo::test {

namespace {

// Returns 0 for anything that is not a usable Layer III header: no sync bits, reserved version 1,
// bitrate index 0 or 15, or rate index 3. Otherwise the length in bytes is truncated. For example,
// MPEG-1 at 128 kbps and 44100 Hz with no padding gives 144000 × 128 / 44100 = 417.
int frame_bytes(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version_bits = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer_bits = (h[1] >> 1) & 3;    // 1 = Layer III
    const int br = h[2] >> 4, sr = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
    if (version_bits == 1 || layer_bits != 1 || br == 0 || br == 15 || sr == 3) return 0;
    static const int kV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    const bool v1 = version_bits == 3;
    // The rate is halved for MPEG-2 and quartered for MPEG-2.5, so rate index 0 gives 22050 or
    // 11025.
    const int rate = kRates[sr] / (v1 ? 1 : (version_bits == 2 ? 2 : 4));
    const int kbps = v1 ? kV1[br] : kV2[br];
    // For MPEG-2 at 64 kbps and 22050 Hz: 72000 × 64 / 22050 = 208, plus one byte when padded.
    return (v1 ? 144000 : 72000) * kbps / rate + pad;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> split_mp3_frames(
    const std::vector<std::uint8_t>& bytes) {
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const int n = frame_bytes(&bytes[pos]);
        // A position with no valid header, a length of 4 or less, or a frame running past the end
        // moves the scan on by one byte. Bytes before the first header and a cut-off last frame
        // are therefore not counted.
        if (n <= 4 || pos + static_cast<std::size_t>(n) > bytes.size()) {
            ++pos;
            continue;
        }
        frames.emplace_back(pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
    }
    return frames;
}

bool make_mp3_fixture(const std::string& dir, double seconds, int rate_hz, int channels, int kbps,
                      Mp3Fixture* out) {
    if (!have_tool("lame")) return false;
    std::vector<std::int16_t> a = make_tone(440.0, seconds, rate_hz, channels, 9000.0);
    std::vector<std::int16_t> b = make_tone(1250.0, seconds, rate_hz, channels, 4000.0);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int16_t>(a[i] + b[i]);
    const std::string wav = dir + "fixture.wav";
    write_wav(wav, a, rate_hz, channels);
    out->mp3_path = dir + "fixture.mp3";
    // Mono uses lame mode m and anything else uses joint stereo j. Paths are single-quoted for the
    // shell.
    const std::string cmd = "lame --quiet -t --cbr -b " + std::to_string(kbps) +
                            (channels == 1 ? " -m m" : " -m j") + " '" + wav + "' '" +
                            out->mp3_path + "'";
    if (run_command(cmd) != 0) return false;
    out->bytes = read_file(out->mp3_path);
    out->frames = split_mp3_frames(out->bytes);
    out->sample_rate = rate_hz;
    out->channels = channels;
    // Rates of 32000 Hz and above get 1152 samples per frame and lower rates get 576, the same
    // MPEG-1 split frame_bytes makes. For example, 22050 gives 576.
    out->samples_per_frame = rate_hz >= 32000 ? 1152 : 576;
    // The result is false as well when lame ran but no frame header was found in its output.
    return !out->frames.empty();
}

std::tm start_time(int hour) {
    std::tm t{};
    t.tm_year = 2011 - 1900;
    // Months count from 0, so 2 is March. mktime is not called, so tm_wday and tm_yday stay 0.
    t.tm_mon = 2;
    t.tm_mday = 24;
    t.tm_hour = hour;
    t.tm_min = 12;
    t.tm_sec = 36;
    return t;
}

OutputSpec make_spec(OutputType type, const std::string& dir, int rate_hz, int channels) {
    OutputSpec s;
    s.type = type;
    // The kind is always kRecording, so names from this spec carry the recording prefix, and the
    // MP3 bitrate is fixed at 128.
    s.kind = OutputKind::kRecording;
    s.output_dir = dir;
    s.sample_rate = rate_hz;
    s.channels = channels;
    s.mp3_cbr_kbps = 128;
    s.start_local = start_time();
    return s;
}

OutputStatus write_fixture(OutputWriter* w, const Mp3Fixture& fx, int frames_per_call) {
    // PCM bytes per frame = samples_per_frame × channels × 2. At 44100 Hz stereo that is 1152 × 2
    // × 2 = 4608, so a call with 2 frames stands for 9216 bytes. The last group may hold fewer
    // frames.
    const std::size_t pcm_per_frame =
        static_cast<std::size_t>(fx.samples_per_frame) * fx.channels * 2;
    std::uint64_t pcm_before = 0;
    for (std::size_t i = 0; i < fx.frames.size(); i += frames_per_call) {
        const std::size_t last = std::min(fx.frames.size(), i + frames_per_call) - 1;
        const std::size_t begin = fx.frames[i].first;
        const std::size_t end = fx.frames[last].first + fx.frames[last].second;
        const std::size_t pcm = pcm_per_frame * (last - i + 1);
        // Each call gets one contiguous byte range, from the first frame's offset to the end of
        // the last frame. It also gets the PCM these frames stand for and the PCM total before
        // them.
        OutputStatus s = w->write_frames(&fx.bytes[begin], end - begin, pcm, pcm_before);
        if (s != OutputStatus::kOk) return s;
        pcm_before += pcm;
    }
    return w->finish(pcm_before);
}

std::vector<std::int16_t> ffmpeg_pcm(const std::string& path) {
    const std::string raw = path + ".ffmpeg.raw";
    // The exit status is ignored, so a failed decode shows only in what read_pcm16 gets back from
    // the .raw file beside the input.
    run_command("ffmpeg -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "'");
    return read_pcm16(raw);
}

std::vector<std::int16_t> mpg123_pcm(const std::string& path) {
    const std::string raw = path + ".mpg123.raw";
    run_command("mpg123 -q -s '" + path + "' > '" + raw + "' 2>/dev/null");
    return read_pcm16(raw);
}

void keep_for_review(const std::string& path, const std::string& label) {
    // cp errors go to /dev/null and the result is ignored.
    run_command("cp '" + path + "' './" + label + "' 2>/dev/null");
}

int max_abs_diff(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    // Samples past the shorter length are not compared, so a length difference has to be checked
    // separately.
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::string ffprobe_value(const std::string& path, const std::string& entry) {
    std::string out;
    const std::string cmd = "ffprobe -v error -select_streams a:0 -show_entries " + entry +
                            " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null";
    if (run_command(cmd, &out) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::map<std::string, std::string> ffprobe_audio_stream(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::string out;
    if (run_command("ffprobe -v error -select_streams a:0 -show_streams -of default=nw=1 '" + path +
                        "' 2>/dev/null",
                    &out) != 0)
        return fields;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const std::size_t eq = line.find('=');
        // The line splits at the first '=', so a value may itself contain '='. Lines without '='
        // are skipped, and emplace keeps the first value of a repeated key.
        if (eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    return fields;
}

std::uint32_t le32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian: bytes 0x0C 0x04 0x00 0x00 give 0x040C = 1036. The top byte is widened to
    // uint32 before shifting by 24, so the shift does not go into the sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Big-endian: the first byte becomes the top 8 bits and be24_at supplies the low 24.
    return (static_cast<std::uint32_t>(b[at]) << 24) | be24_at(b, at + 1);
}
std::uint32_t be24_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (b[at] << 16) | (b[at + 1] << 8) | b[at + 2];
}

}  // namespace karivo::test
