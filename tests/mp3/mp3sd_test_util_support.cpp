// Helpers of the Mp3Sd tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mp3/layer3_core.h"
#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {

// Each pass feeds up to piece_bytes and then decodes once. pos advances only by the accepted
// count, so bytes refused by a full ring are offered again on the next pass. The guard bounds the
// loop.
StreamDecode decode_stream(const std::vector<std::uint8_t>& bytes, int piece_bytes) {
    StreamDecode result;
    Mp3SdHandle* h = nullptr;
    EXPECT_EQ(mp3sd_open(&h, 0, 0, 0, 1), Mp3SdStatus::ok);
    // If open fails, an empty result is returned.
    if (h == nullptr) return result;
    // Holds 2304 samples and is passed as 4608 bytes, one 1152-sample stereo frame of 16-bit
    // output.
    std::vector<std::int16_t> frame(1152 * 2);
    std::size_t pos = 0;
    for (int guard = 0; guard < 10000000; ++guard) {
        if (pos < bytes.size()) {
            const int n = static_cast<int>(std::min<std::size_t>(piece_bytes, bytes.size() - pos));
            int accepted = 0;
            EXPECT_EQ(mp3sd_feed(h, bytes.data() + pos, n, &accepted), Mp3SdStatus::ok);
            pos += static_cast<std::size_t>(accepted);
        }
        int written = 0;
        const Mp3SdStatus s =
            mp3sd_decode(h, frame.data(), static_cast<int>(frame.size() * 2), &written);
        ++result.status_counts[static_cast<std::uint32_t>(s)];
        if (mp3sd_output_valid(s)) {
            // written counts bytes, hence the halving. Channels and rate are refreshed after each
            // frame, so the last frame's values stand.
            result.pcm.insert(result.pcm.end(), frame.begin(), frame.begin() + written / 2);
            Mp3SdInfo info{};
            mp3sd_get_info(h, &info);
            result.channels = info.channels;
            result.sample_rate_hz = info.sample_rate_hz;
            continue;
        }
        // After sync_lost the decoder goes on searching by itself, so decoding simply continues.
        if (s == Mp3SdStatus::sync_lost) continue;
        if (s == Mp3SdStatus::need_data || s == Mp3SdStatus::sync_searched) {
            // The loop ends only when all input has been fed and the decoder still wants more.
            // Otherwise it loops to feed the next piece.
            if (pos >= bytes.size()) break;
            continue;
        }
        ADD_FAILURE() << "unexpected status " << mp3sd_status_text(static_cast<std::uint32_t>(s));
        break;
    }
    EXPECT_EQ(mp3sd_close(h), Mp3SdStatus::ok);
    return result;
}

PcmDifference compare_pcm(const std::vector<std::int16_t>& actual,
                          const std::vector<std::int16_t>& reference) {
    PcmDifference d;
    // Only the shorter length is compared, so a longer tail on either side is ignored. Empty input
    // gives rms 0.
    d.compared = std::min(actual.size(), reference.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < d.compared; ++i) {
        const int diff = std::abs(static_cast<int>(actual[i]) - static_cast<int>(reference[i]));
        d.max_abs = std::max(d.max_abs, diff);
        sum += static_cast<double>(diff) * diff;
    }
    d.rms = d.compared ? std::sqrt(sum / static_cast<double>(d.compared)) : 0.0;
    return d;
}

std::vector<std::uint8_t> encode_with_lame(const std::vector<std::int16_t>& pcm, int rate_hz,
                                           int channels, const std::string& lame_args) {
    if (!karivo::test::have_tool("lame")) return {};
    const std::string dir = karivo::test::fresh_dir("lame");
    karivo::test::write_wav(dir + "in.wav", pcm, rate_hz, channels);
    // lame_args goes in unquoted so it can carry several flags. The paths are single-quoted.
    const std::string cmd =
        "lame --quiet " + lame_args + " '" + dir + "in.wav' '" + dir + "out.mp3'";
    if (karivo::test::run_command(cmd) != 0) return {};
    return karivo::test::read_file(dir + "out.mp3");
}

std::vector<std::size_t> layer3_frame_offsets(const std::vector<std::uint8_t>& bytes,
                                              std::size_t first) {
    std::vector<std::size_t> offsets;
    std::size_t pos = first;
    // Each parsed header gives its frame length, and the next offset is pos + frame_bytes. The
    // walk stops at fewer than 4 remaining bytes or at the first bytes that do not parse as a
    // header.
    while (pos + 4 <= bytes.size()) {
        mp3::Layer3Frame frame;
        if (!mp3::layer3_parse_header(bytes.data() + pos, &frame)) break;
        offsets.push_back(pos);
        pos += static_cast<std::size_t>(frame.frame_bytes);
    }
    return offsets;
}

std::vector<std::int16_t> make_music(double seconds, int rate_hz, int channels) {
    const int frames = static_cast<int>(seconds * rate_hz);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * channels);
    // Linear congruential noise: the top 16 bits map to [-0.5, 0.5) × 1500, i.e. within ±750. The
    // peak sum 6000 + 3000 + 2000 + 750 = 11750 stays inside int16.
    std::uint32_t noise = 12345;
    const double nyquist = rate_hz / 2.0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        for (int ch = 0; ch < channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 1500.0;
            // Per channel, a tone at 220 Hz plus 110 per channel and a tone at 0.31 of Nyquist,
            // plus a chirp starting at 0.62 of Nyquist. The chirp's phase f0·t(1 + 0.2t) gives
            // instantaneous frequency f0(1 + 0.4t), so at 1.5 s it reaches 0.992 of Nyquist.
            double v = 6000.0 * std::sin(2 * M_PI * (220.0 + 110.0 * ch) * t) +
                       3000.0 * std::sin(2 * M_PI * nyquist * 0.31 * t) +
                       2000.0 * std::sin(2 * M_PI * nyquist * 0.62 * t * (1.0 + 0.2 * t)) + n;
            pcm[static_cast<std::size_t>(i) * channels + ch] = static_cast<std::int16_t>(v);
        }
    }
    return pcm;
}

std::string save_pcm_for_review(const std::string& name, const std::vector<std::int16_t>& pcm) {
    // The file goes one level above the temp root, in native byte order. If it cannot be opened,
    // the path is still returned with nothing written.
    const std::string path = karivo::test::temp_root() + "../" + name + ".actual.pcm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(pcm.data(), 2, pcm.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace karivo::mp3sd_test
