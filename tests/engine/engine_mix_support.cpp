/*
 * Gives the mix-engine tests their inputs and measurements by running sox, lame and mpg123 through
 * run_command. make_tone_mp3 writes a WAV and an MP3 beside it. decode_output turns any output
 * into interleaved 16-bit samples with its rate and channels, and tone_level measures one
 * frequency in them. test_request and set_virtual_env prepare a run, and list_dir shows what it
 * wrote.
 */
#include "tests/engine/engine_mix_support.h"

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_env.h"

namespace karivo::test {

bool have_mix_tools() { return have_tool("sox") && have_tool("lame") && have_tool("mpg123"); }

std::string make_tone_mp3(const std::string& dir, const std::string& name, double freq_hz,
                          double seconds, int rate_hz, int channels, int kbps) {
    const std::string wav = dir + name + ".wav", mp3 = dir + name + ".mp3";
    char cmd[1024];
    // The && runs lame only when sox succeeded. Any failure returns an empty string, which callers
    // check.
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r %d -c %d -b 16 '%s' synth %g sine %g vol 0.4 && "
                  "lame --quiet -b %d '%s' '%s'",
                  rate_hz, channels, wav.c_str(), seconds, freq_hz, kbps, wav.c_str(), mp3.c_str());
    if (run_command(cmd) != 0) return "";
    return mp3;
}

double DecodedAudio::seconds() const {
    if (rate_hz <= 0 || channels <= 0) return 0;
    // 529200 stereo values at 44100 Hz give 529200 / 2 / 44100 = 6.0 s. A zero rate or channel
    // count gives 0 instead of dividing by zero.
    return double(samples.size()) / channels / rate_hz;
}

bool decode_output(const std::string& path, DecodedAudio* out) {
    std::string wav = path;
    // Only names ending in .mp3 are decoded, into path.decoded.wav. Any other path is read as a
    // WAV directly.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0) {
        wav = path + ".decoded.wav";
        if (run_command("mpg123 -q -w '" + wav + "' '" + path + "'") != 0) return false;
    }
    std::string info;
    if (run_command("sox --i -r '" + wav + "'", &info) != 0) return false;
    // atoi takes the leading number of sox's reply. An unreadable reply gives 0, which makes the
    // function return false.
    out->rate_hz = std::atoi(info.c_str());
    info.clear();
    if (run_command("sox --i -c '" + wav + "'", &info) != 0) return false;
    out->channels = std::atoi(info.c_str());
    out->samples = read_pcm16(wav);
    return out->rate_hz > 0 && out->channels > 0;
}

double tone_level(const DecodedAudio& a, int channel, double freq_hz, double from_s, double to_s) {
    // A negative start is clamped to 0 and the end to the frames present, so an empty range
    // returns 0.
    const std::size_t first = static_cast<std::size_t>(std::max(0.0, from_s) * a.rate_hz);
    const std::size_t frames = a.samples.size() / a.channels;
    const std::size_t last = std::min(frames, static_cast<std::size_t>(to_s * a.rate_hz));
    if (last <= first) return 0;
    const double w = 2 * M_PI * freq_hz / a.rate_hz, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t f = first; f < last; ++f) {
        const double x = a.samples[f * a.channels + channel] / 32768.0;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // A sine of amplitude 0.4 across the whole range, as make_tone_mp3 writes, gives about 0.4 *
    // 0.4 / 2 = 0.08.
    const double n = double(last - first);
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * power / (n * n);  // a sine of amplitude A gives A^2 / 2
}

MixRequest test_request(int operation, bool write_output, int output_type,
                        const std::vector<std::string>& files) {
    MixRequest r;
    r.operation = operation;
    r.write_output = write_output;
    r.files = files;
    r.settings.sample_rate = 44100;
    r.settings.channels = 2;
    r.settings.output_type = output_type;
    r.settings.mp3_mode = 0;
    r.settings.mp3_cbr_kbps = 128;
    r.settings.mpeg_version = 0;
    // Each request gets a new output folder, so list_dir on it sees only this run's file.
    r.settings.output_dir = fresh_dir("out");
    return r;
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

void set_virtual_env(double speed, const std::string& input_wav, const std::string& fail) {
    setenv("KARIVO_AUDIO", "virtual", 1);
    setenv("KARIVO_VIRTUAL_SPEED", std::to_string(speed).c_str(), 1);
    // An empty argument unsets the variable, so a value from an earlier test does not carry over.
    // The output variable is always cleared.
    if (input_wav.empty())
        unsetenv("KARIVO_VIRTUAL_INPUT");
    else
        setenv("KARIVO_VIRTUAL_INPUT", input_wav.c_str(), 1);
    if (fail.empty())
        unsetenv("KARIVO_VIRTUAL_FAIL");
    else
        setenv("KARIVO_VIRTUAL_FAIL", fail.c_str(), 1);
    unsetenv("KARIVO_VIRTUAL_OUTPUT");
}

}  // namespace karivo::test
