/*
 * Gives the tests a private scratch area plus small file, process and signal helpers. The first
 * use creates one temporary root and makes home, config, data and karivo folders in it. It then
 * points HOME, the two XDG variables and KARIVO_HOME at those folders, so code under test writes
 * beneath the root. fresh_dir hands out numbered subfolders of that root, and remove_temp_root
 * deletes the whole tree unless KARIVO_KEEP_TEMP is set. The WAV writer, raw-sample reader, tone
 * maker and frequency finder let tests build inputs and check outputs themselves, while
 * run_command and have_tool reach external tools where they are installed.
 */
#include "tests/support/test_env.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace karivo::test {

namespace {
// Empty until init_temp_root runs; after that, the root path with a trailing slash.
std::string g_root;
}

void init_temp_root() {
    // Later calls keep the first root and the variables it set.
    if (!g_root.empty()) return;
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/karivo-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    g_root = std::string(buf.data()) + "/";
    for (const char* sub : {"home", "config", "data", "karivo"})
        mkdir((g_root + sub).c_str(), 0755);
    setenv("HOME", (g_root + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root + "data").c_str(), 1);
    setenv("KARIVO_HOME", (g_root + "karivo").c_str(), 1);
}

void remove_temp_root() {
    // Does nothing when no root was made, or when KARIVO_KEEP_TEMP is set to any value, which
    // leaves the files for inspection.
    if (g_root.empty() || std::getenv("KARIVO_KEEP_TEMP")) return;
    std::string cmd = "rm -rf '" + g_root + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", g_root.c_str());
}

const std::string& temp_root() {
    if (g_root.empty()) init_temp_root();  // used before main() ran, e.g. by a static
    return g_root;
}

std::string fresh_dir(const std::string& label) {
    // One counter shared by all labels keeps every folder new: fresh_dir("home") followed by
    // fresh_dir("out") gives home-1/ and out-2/.
    static int counter = 0;
    temp_root();
    // The trailing slash lets callers append file names directly.
    std::string dir = g_root + label + "-" + std::to_string(++counter) + "/";
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string testdata_dir() {
    const char* env = std::getenv("KARIVO_TESTDATA");
    std::string dir = env && *env ? env : "";
    struct stat st {};
    // Returns an empty string unless the folder exists and has an mpeg subfolder, so callers can
    // skip tests that need the data.
    if (dir.empty() || stat((dir + "/mpeg").c_str(), &st) != 0) return "";
    return dir + "/";
}

std::string bin_dir() {
    const char* env = std::getenv("KARIVO_BIN");
    // Falls back to the working directory.
    return env && *env ? std::string(env) + "/" : std::string("./");
}

int run_command(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // Output is read to the end even when out is null, so the child is not left blocked writing to
    // the pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    int status = pclose(p);
    // A normal exit gives its status, and death by a signal gives 128 plus the signal number, so
    // signal 9 gives 137; -1 means popen failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool have_tool(const std::string& tool) {
    // command -v succeeds only when the shell can find the tool.
    return run_command("command -v '" + tool + "' >/dev/null 2>&1") == 0;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    // A missing or unreadable file yields an empty vector.
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::int16_t> read_pcm16(const std::string& path) {
    std::vector<std::uint8_t> b = read_file(path);
    size_t start = 0, end = b.size();
    // Without a RIFF/WAVE header the whole file is read as raw samples; the same happens when no
    // data chunk is found.
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
        std::memcmp(b.data() + 8, "WAVE", 4) == 0) {
        size_t pos = 12;
        while (pos + 8 <= b.size()) {
            std::uint32_t len = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 |
                                static_cast<std::uint32_t>(b[pos + 7]) << 24;
            if (std::memcmp(b.data() + pos, "data", 4) == 0) {
                start = pos + 8;
                // A data length that runs past the end of the file is cut to the bytes present.
                end = std::min<size_t>(b.size(), start + len);
                break;
            }
            // Chunks are padded to an even length, so an odd length skips one extra byte.
            pos += 8 + len + (len & 1);
        }
    }
    // An odd trailing byte is dropped.
    std::vector<std::int16_t> s((end - start) / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(b[start + 2 * i] | b[start + 2 * i + 1] << 8);
    return s;
}

// Writes little-endian values, matching the WAV byte order.
static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
static void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate_hz,
               int channels) {
    std::vector<std::uint8_t> v;
    std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // 36 is the header after the RIFF size field: "WAVE", the 8-byte fmt header, its 16-byte body
    // and the 8-byte data header; the whole header is 44 bytes.
    put32(v, 36 + data_bytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, 1);
    put16(v, static_cast<std::uint16_t>(channels));
    put32(v, static_cast<std::uint32_t>(rate_hz));
    put32(v, static_cast<std::uint32_t>(rate_hz * channels * 2));
    put16(v, static_cast<std::uint16_t>(channels * 2));
    put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, data_bytes);
    for (std::int16_t s : samples) put16(v, static_cast<std::uint16_t>(s));
    write_file(path, v);
}

std::vector<std::int16_t> make_tone(double freq_hz, double seconds, int rate_hz, int channels,
                                    double amplitude) {
    // The frame count is truncated; 0.5 s at 22050 Hz gives 11025 frames.
    size_t frames = static_cast<size_t>(seconds * rate_hz);
    std::vector<std::int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        // Converted to int16 by truncation, and the same value goes to every channel of the frame.
        auto v = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * freq_hz * i / rate_hz));
        for (int c = 0; c < channels; ++c) s[i * channels + c] = v;
    }
    return s;
}

double dominant_frequency(const std::vector<std::int16_t>& samples, int rate_hz, int channels,
                          int channel, double lo_hz, double hi_hz) {
    size_t frames = samples.size() / channels;
    // Only the first rate_hz frames, one second, are analysed.
    if (frames > static_cast<size_t>(rate_hz)) frames = rate_hz;  // one second is plenty
    double best_f = 0, best_p = -1;
    // Steps through whole hertz, so the answer is a whole number in lo_hz to hi_hz, or 0 if that
    // range is empty.
    for (double f = lo_hz; f <= hi_hz; f += 1.0) {
        double w = 2 * M_PI * f / rate_hz, c = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = 0; i < frames; ++i) {
            // Goertzel recurrence for frequency f, run over one channel of the interleaved
            // samples.
            double s0 = samples[i * channels + channel] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Power at f from the last two states; the strict comparison keeps the lowest frequency on
        // a tie.
        double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (p > best_p) best_p = p, best_f = f;
    }
    return best_f;
}

}  // namespace karivo::test
