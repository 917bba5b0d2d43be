// Helpers of the Mp3Sd tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/mp3/mp3sd_test_util.h"
#include "tests/support/test_env.h"

namespace karivo::mp3sd_test {

StreamDecode decode_stream(const std::vector<std::uint8_t>& bytes, int piece_bytes) {
    StreamDecode result;
    Mp3SdHandle* h = nullptr;
    EXPECT_EQ(mp3sd_open(&h, 0, 0, 0, 1), Mp3SdStatus::ok);
    if (h == nullptr) return result;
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
            result.pcm.insert(result.pcm.end(), frame.begin(), frame.begin() + written / 2);
            Mp3SdInfo info{};
            mp3sd_get_info(h, &info);
            result.channels = info.channels;
            result.sample_rate_hz = info.sample_rate_hz;
            continue;
        }
        if (s == Mp3SdStatus::sync_lost) continue;
        if (s == Mp3SdStatus::need_data || s == Mp3SdStatus::sync_searched) {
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

std::string save_pcm_for_review(const std::string& name, const std::vector<std::int16_t>& pcm) {
    const std::string path = karivo::test::temp_root() + "../" + name + ".actual.pcm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(pcm.data(), 2, pcm.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace karivo::mp3sd_test
