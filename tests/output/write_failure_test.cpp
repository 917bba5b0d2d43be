// A write that fails (here: the file-size limit of the process, as a full disk would) is
// reported as kWriteFailed and leaves a file that is valid as far as it goes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "output/avi_file.h"
#include "output/exe_reader.h"
#include "output/output_writer.h"
#include "output/plasko_binding.h"
#include "tests/output/output_test_support.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs one output in a child process whose files may not grow beyond limit_bytes.
// Returns the child's exit code: 0 when a write reported kWriteFailed and the finish
// returned; 1 when no write failed; 2 when the output did not open.
int write_with_limit(OutputType type, const std::string& dir, const test::Mp3Fixture& fx,
                     long limit_bytes) {
    // fork confines the file-size limit and the ignored signal to the child, so the test process
    // keeps its own limits.
    const pid_t pid = fork();
    if (pid == 0) {
        // Without this, a write past RLIMIT_FSIZE would deliver SIGXFSZ and kill the child.
        // Ignored, the write fails with an error, which the writer must turn into kWriteFailed.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{static_cast<rlim_t>(limit_bytes), static_cast<rlim_t>(limit_bytes)};
        setrlimit(RLIMIT_FSIZE, &lim);
        OutputWriter w;
        if (w.open(test::make_spec(type, dir)) != OutputStatus::kOk) _exit(2);
        bool failed = false;
        if (type == OutputType::kWav) {
            // 44100 Hz × 2 channels × 2 bytes × 0.1 s = 17640, matching make_spec's defaults. 40
            // blocks is 705600 bytes, far above the limits used.
            std::vector<std::uint8_t> block(17640, 0x21);  // 0.1 s
            for (int i = 0; i < 40 && !failed; ++i)
                failed = w.write_pcm(block.data(), block.size()) == OutputStatus::kWriteFailed;
        } else {
            std::uint64_t before = 0;
            for (const auto& [at, n] : fx.frames) {
                // 4608 = 1152 samples × 2 channels × 2 bytes, the PCM behind one frame of the
                // 44100 Hz stereo fixture.
                if (w.write_frames(&fx.bytes[at], n, 4608, before) == OutputStatus::kWriteFailed) {
                    failed = true;
                    break;
                }
                before += 4608;
            }
        }
        // finish runs even after a failed write so the file is closed with what it holds. Its
        // status does not enter the exit code.
        w.finish(0);
        // _exit skips the destructors and atexit handlers that the child copied from the test
        // process.
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal maps to 100 plus the signal number, so it can never read as 0, 1
    // or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_dir("full");
        if (!test::make_mp3_fixture(dir_, 3.0, 44100, 2, 128, &fx_))
            GTEST_SKIP() << "lame is missing";
        out_ = test::fresh_dir("fullout");
    }
    std::string only_file() {
        const auto names = files_in(out_);
        // EXPECT rather than ASSERT because the helper returns a value; with no file it returns
        // "".
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : out_ + names[0];
    }
    std::string dir_, out_;
    test::Mp3Fixture fx_;
};

TEST_F(WriteFailure, WavKeepsSizesOfWhatWasWritten) {
    ASSERT_EQ(write_with_limit(OutputType::kWav, out_, fx_, 30000), 0);
    const auto f = test::read_file(only_file());
    ASSERT_GE(f.size(), 44u);
    EXPECT_LE(f.size(), 30000u);
    // Both size fields must equal what is actually on disk, and the data must be whole 4-byte
    // stereo frames.
    EXPECT_EQ(test::le32_at(f, 40), f.size() - 44);
    EXPECT_EQ(test::le32_at(f, 4), f.size() - 8);
    EXPECT_EQ((f.size() - 44) % 4, 0u);
    if (test::have_tool("sox")) {
        std::string out;
        EXPECT_EQ(test::run_command("sox --i -s '" + only_file() + "'", &out), 0);
        EXPECT_EQ(std::stoul(out), (f.size() - 44) / 4);
    }
}

TEST_F(WriteFailure, Mp3EndsWithAWholeFrame) {
    ASSERT_EQ(write_with_limit(OutputType::kMp3, out_, fx_, 20000), 0);
    const auto f = test::read_file(only_file());
    ASSERT_GT(f.size(), 0u);
    const auto frames = test::split_mp3_frames(f);
    ASSERT_FALSE(frames.empty());
    // The last frame must end exactly at the end of the file, and the whole file must be a prefix
    // of the fixture bytes.
    EXPECT_EQ(frames.back().first + frames.back().second, f.size());
    EXPECT_EQ(std::vector<std::uint8_t>(fx_.bytes.begin(),
                                        fx_.bytes.begin() + static_cast<long>(f.size())),
              f);
}

TEST_F(WriteFailure, AviIsClosedWithHeaderAndReadableChunks) {
    ASSERT_EQ(write_with_limit(OutputType::kAvi, out_, fx_, 20000), 0);
    const std::string path = only_file();
    AviFile* r = avi_open(path.c_str(), true);
    ASSERT_NE(r, nullptr) << avi_error_text(avi_last_error());
    EXPECT_GT(r->audio_chunks, 10);
    std::vector<std::uint8_t> all, chunk;
    for (long i = 0; i < r->audio_chunks; ++i) {
        ASSERT_GT(avi_read_audio_chunk(r, i, &chunk), 0);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    avi_close(r);
    // The audio chunks, joined in order, must reproduce the start of the fixture stream byte for
    // byte.
    EXPECT_EQ(std::vector<std::uint8_t>(fx_.bytes.begin(),
                                        fx_.bytes.begin() + static_cast<long>(all.size())),
              all);
    if (test::have_tool("ffprobe")) {
        EXPECT_EQ(test::ffprobe_value(path, "stream=codec_name"), "mp3");
    }
}

TEST_F(WriteFailure, FlvFinalFileEndsWithAWholeTag) {
    ASSERT_EQ(write_with_limit(OutputType::kFlv, out_, fx_, 20000), 0);
    const auto f = test::read_file(only_file());  // the temporary file is gone
    ASSERT_GT(f.size(), 13u);
    // The FLV header size is read from offset 5, plus 4 for the first previous-tag-size field.
    // Each tag is 11 header bytes, then a body whose size is the 24-bit field at offset 1, then a
    // 4-byte trailer equal to 11 + n. For example, a body of 417 bytes gives a trailer of 428.
    std::size_t at = test::be32_at(f, 5) + 4, tags = 0;
    while (at + 11 <= f.size()) {
        const std::size_t n = test::be24_at(f, at + 1);
        ASSERT_LE(at + 11 + n + 4, f.size());
        EXPECT_EQ(test::be32_at(f, at + 11 + n), 11 + n);
        at += 11 + n + 4;
        ++tags;
    }
    // The walk must land exactly on the end of the file, so no partial tag remains.
    EXPECT_EQ(at, f.size());
    EXPECT_GT(tags, 10u);
}

TEST_F(WriteFailure, ExeHeaderCountsTheAudioThatWasWritten) {
    std::string message;
    if (plasko_bind(&message) != 0) GTEST_SKIP() << message;
    // The limit counts from kExeAudioStart, leaving about 20000 bytes for MP3 data after that
    // offset.
    ASSERT_EQ(write_with_limit(OutputType::kExe, out_, fx_, kExeAudioStart + 20000), 0);
    ExeImage image;
    ASSERT_EQ(exe_read_image(only_file(), &image), ExeReadResult::kOk);
    EXPECT_TRUE(image.finished);
    EXPECT_GT(image.mp3.size(), 10000u);
    EXPECT_EQ(std::vector<std::uint8_t>(fx_.bytes.begin(),
                                        fx_.bytes.begin() + static_cast<long>(image.mp3.size())),
              image.mp3);
}

}  // namespace
}  // namespace karivo
