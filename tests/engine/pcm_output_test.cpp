// write_pcm_block over a scripted encoder: how blocks are cut into encoder calls,
// which outputs reach the file, the flush at the end and the tag frame choice.
#include "engine/pcm_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace karivo {
namespace {

// The scripted encoder: records every call and answers from a script.
struct ScriptedEncoder {
    int frame_samples = 2304;
    std::vector<int> call_samples;          // samples of every encovacode call
    std::vector<std::int16_t> first_value;  // pcm[0] of every call
    std::vector<int> answers;               // bytes to return per call; past the end: 8
    int flush_rounds = 2;                   // encovaend answers 6 bytes this many times
    int tag_on = -1;
    std::vector<std::string> vbrheader_paths;
    bool bad_sync_on_second = false;  // second call's output lacks the sync byte
};
ScriptedEncoder* g_enc = nullptr;

void fill(unsigned char* out, int m, unsigned char tag) {
    for (int i = 0; i < m; ++i) out[i] = i == 0 ? 0xFF : tag;
}

int fake_init_new(int* fs, int* cap, int, int, int, int) {
    *fs = g_enc->frame_samples;
    *cap = g_enc->frame_samples * 5 / 4 + 7200;
    return 0;
}
int fake_init_vbr(int* fs, int* cap, int r, int k, int c, int v, int, int, int) {
    return fake_init_new(fs, cap, r, k, c, v);
}
int fake_init_abr(int* fs, int* cap, int r, int k, int c, int v, int) {
    return fake_init_new(fs, cap, r, k, c, v);
}
int fake_code(const short* pcm, int samples, unsigned char* out) {
    std::size_t call = g_enc->call_samples.size();
    g_enc->call_samples.push_back(samples);
    g_enc->first_value.push_back(samples > 0 ? pcm[0] : 0);
    int m = call < g_enc->answers.size() ? g_enc->answers[call] : 8;
    fill(out, m, static_cast<unsigned char>('a' + call % 26));
    if (g_enc->bad_sync_on_second && call == 1 && m > 0) out[0] = 0x00;
    return m;
}
int fake_end(unsigned char* out) {
    if (g_enc->flush_rounds <= 0) return 0;
    --g_enc->flush_rounds;
    fill(out, 6, 'Z');
    return 6;
}
int fake_vbrheader(const char* path) {
    g_enc->vbrheader_paths.emplace_back(path);
    return 0;
}
void fake_set_tag(int on) { g_enc->tag_on = on; }

class PcmOutputTest : public testing::Test {
protected:
    void SetUp() override {
        g_enc = &enc;
        api.encovainit_new = fake_init_new;
        api.encovainit_vbr = fake_init_vbr;
        api.encovainit_abr = fake_init_abr;
        api.encovacode = fake_code;
        api.encovaend = fake_end;
        api.encova_vbrheader = fake_vbrheader;
        api.encova_set_tag = fake_set_tag;
    }
    void TearDown() override { g_enc = nullptr; }

    OutputSpec spec(OutputType type) {
        OutputSpec s;
        s.type = type;
        s.output_dir = test::fresh_dir("pcm-output");
        s.sample_rate = 44100;
        s.channels = 2;
        s.start_local.tm_year = 111;
        s.start_local.tm_mon = 2;
        s.start_local.tm_mday = 24;
        s.start_local.tm_hour = 6;
        return s;
    }

    // Interleaved samples numbered from `first` so each call's first value shows
    // where in the block it started.
    static std::vector<std::uint8_t> numbered_pcm(std::size_t bytes, int first = 0) {
        std::vector<std::uint8_t> pcm(bytes);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            std::int16_t v = static_cast<std::int16_t>(first + static_cast<int>(i / 2));
            pcm[i] = static_cast<std::uint8_t>(v & 0xFF);
            pcm[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        return pcm;
    }

    ScriptedEncoder enc;
    EncovaApi api;
};

TEST_F(PcmOutputTest, BlocksAreCutIntoEncoderCallsOfOneChunk) {
    struct Case {
        std::size_t block_bytes;
        std::vector<int> samples;
    };
    // chunk_bytes = 2304 samples x 2 = 4608 bytes.
    const Case cases[] = {
        {4096, {2048}},                      // smaller than a chunk: one call
        {4608, {2304}},                      // exactly one chunk: one call
        {4608 * 5 / 2, {2304, 2304, 1152}},  // 2.5 chunks: two full calls and a half
        {4608 + 2, {2304, 1}},
        {4097, {2048}},  // an unpaired byte is not a sample
        {1, {}},         // no whole sample: no call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block_bytes);
        enc = ScriptedEncoder{};
        PcmOutput out(&api);
        ASSERT_EQ(out.open(spec(OutputType::kMp3), EncoderSettings{}), OutputStatus::kOk);
        EXPECT_EQ(out.chunk_bytes(), 4608);
        auto pcm = numbered_pcm(c.block_bytes);
        EXPECT_EQ(out.write_pcm_block(pcm.data(), pcm.size()), OutputStatus::kOk);
        EXPECT_EQ(enc.call_samples, c.samples);
        for (std::size_t i = 0; i < enc.first_value.size(); ++i)
            EXPECT_EQ(enc.first_value[i], static_cast<std::int16_t>(i * 2304));
        EXPECT_EQ(out.bytes_in(), c.block_bytes);
        out.finish();
    }
}

TEST_F(PcmOutputTest, EveryCallsFramesReachTheFileInOrderThenTheFlush) {
    // The first call yields nothing (the encoder is still filling its first frame):
    // the rest of the block must still be encoded. The second call's output has no
    // sync byte and stays out of the file.
    enc.answers = {0, 5, 7, 9};
    enc.bad_sync_on_second = true;
    PcmOutput out(&api);
    ASSERT_EQ(out.open(spec(OutputType::kMp3), EncoderSettings{}), OutputStatus::kOk);
    EXPECT_EQ(enc.tag_on, 1);
    auto pcm = numbered_pcm(4608 * 3 + 100);
    ASSERT_EQ(out.write_pcm_block(pcm.data(), pcm.size()), OutputStatus::kOk);
    EXPECT_EQ(enc.call_samples, (std::vector<int>{2304, 2304, 2304, 50}));
    std::string path = out.output_path();
    ASSERT_EQ(out.finish(), OutputStatus::kOk);

    std::vector<std::uint8_t> expected;
    auto add = [&](int m, unsigned char tag) {
        for (int i = 0; i < m; ++i) expected.push_back(i == 0 ? 0xFF : tag);
    };
    add(7, 'c');
    add(9, 'd');
    add(6, 'Z');  // two flush rounds
    add(6, 'Z');
    EXPECT_EQ(test::read_file(path), expected);
    EXPECT_EQ(out.bytes_out(), expected.size());
    EXPECT_EQ(enc.flush_rounds, 0);
    EXPECT_EQ(enc.vbrheader_paths, std::vector<std::string>{path});
}

TEST_F(PcmOutputTest, WrappedTypesTurnTheTagFrameOffAndGetNoTagWritten) {
    for (OutputType type : {OutputType::kFlv, OutputType::kAvi, OutputType::kExe}) {
        SCOPED_TRACE(static_cast<int>(type));
        enc = ScriptedEncoder{};
        PcmOutput out(&api);
        OutputStatus opened = out.open(spec(type), EncoderSettings{});
        if (opened == OutputStatus::kOpenFailed) continue;  // writer of that type not there
        ASSERT_EQ(opened, OutputStatus::kOk);
        EXPECT_EQ(enc.tag_on, 0);
        auto pcm = numbered_pcm(4096);
        out.write_pcm_block(pcm.data(), pcm.size());
        out.finish();
        EXPECT_EQ(enc.flush_rounds, 0) << "the flush reaches every encoded type";
        EXPECT_TRUE(enc.vbrheader_paths.empty());
    }
}

TEST_F(PcmOutputTest, WavStoresThePcmUnchangedWithoutTheEncoder) {
    PcmOutput out(nullptr);  // no encoder needed
    ASSERT_EQ(out.open(spec(OutputType::kWav), EncoderSettings{}), OutputStatus::kOk);
    auto a = numbered_pcm(4096, 7);
    auto b = numbered_pcm(1001, -300);
    ASSERT_EQ(out.write_pcm_block(a.data(), a.size()), OutputStatus::kOk);
    ASSERT_EQ(out.write_pcm_block(b.data(), b.size()), OutputStatus::kOk);
    std::string path = out.output_path();
    ASSERT_EQ(out.finish(), OutputStatus::kOk);
    auto file = test::read_file(path);
    ASSERT_EQ(file.size(), 44 + a.size() + b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin() + 44));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + 44 + 4096));
    EXPECT_TRUE(enc.call_samples.empty());
}

}  // namespace
}  // namespace karivo
