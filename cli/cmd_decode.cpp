// karivo-cli decode FILE OUT.wav|OUT.pcm|- [--decoder sd|slot|auto]: runs one decoder
// alone over an MP3 file and writes its PCM as WAV, as raw 16-bit PCM, or raw to the
// standard output. `auto` (the default) picks the slot decoder for MPEG-1 and the stream
// decoder (Mp3Sd) otherwise, as the engine does.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "mp3/mp3_analysis.h"
#include "mp3/mp3sd.h"
#include "mp3/mpa_slot_file.h"

namespace karivo::cli {
namespace {

// Where the PCM goes. A WAV file gets its sizes written when it is finished.
class PcmOutput : public MpaPcmSink {
public:
    // "-" means stdout, which is not owned, so close only flushes it. A name longer than 4
    // characters ending in .wav or .WAV gets a WAV header; any other name gets raw PCM.
    bool open(const std::string& target) {
        if (target == "-") {
            file_ = stdout;
            return true;
        }
        wav_ = target.size() > 4 && (target.compare(target.size() - 4, 4, ".wav") == 0 ||
                                     target.compare(target.size() - 4, 4, ".WAV") == 0);
        file_ = std::fopen(target.c_str(), "wb");
        if (file_ == nullptr) return false;
        owned_ = true;
        // begin has not run yet, so this header carries the default format and a zero data size.
        if (wav_) write_wav_header();  // placeholder sizes, rewritten at the end
        return true;
    }

    // Only the first format is kept. Later calls do not change the header, even if the stream
    // changes rate.
    bool begin(int sample_rate_hz, int channels) override {
        if (rate_hz_ == 0) {
            rate_hz_ = sample_rate_hz;
            channels_ = channels;
        }
        return true;
    }

    // A failed write sets failed_, so close() reports it even when the caller ignores this return
    // value.
    bool write(const std::uint8_t* pcm, std::size_t bytes) override {
        if (bytes == 0) return true;
        if (std::fwrite(pcm, 1, bytes, file_) != bytes) {
            failed_ = true;
            return false;
        }
        data_bytes_ += static_cast<std::uint64_t>(bytes);
        return true;
    }

    // Finishes the file; false when writing failed.
    bool close() {
        bool ok = !failed_;
        // Only owned WAV files are rewound, after all data is written, so the final data_bytes_
        // replaces the placeholder in the first 44 bytes. If the seek fails, the placeholder
        // header stays.
        if (wav_ && owned_ && std::fseek(file_, 0, SEEK_SET) == 0) write_wav_header();
        if (owned_) {
            if (std::fclose(file_) != 0) ok = false;
        } else if (std::fflush(file_) != 0) {
            ok = false;
        }
        file_ = nullptr;
        return ok;
    }

    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    void put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void write_wav_header() {
        // With begin never called, the header falls back to 2 channels at 44100 Hz.
        const int channels = channels_ ? channels_ : 2;
        const int rate = rate_hz_ ? rate_hz_ : 44100;
        // Clamped so that 36 + data, the RIFF size, still fits in 32 bits.
        const std::uint32_t data = data_bytes_ > 0xFFFFFFFFull - 36
                                       ? 0xFFFFFFFFu - 36
                                       : static_cast<std::uint32_t>(data_bytes_);
        // Fixed parts: a fmt chunk of size 16 and format tag 1 (PCM). The zero bytes are filled in
        // below; byte 23, the high byte of the channel count, stays 0.
        std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   0,   0};
        put32(h + 4, 36 + data);
        h[22] = static_cast<std::uint8_t>(channels);
        put32(h + 24, static_cast<std::uint32_t>(rate));
        // Byte rate is rate * channels * 2, for example 44100 * 2 * 2 = 176400. Block align below
        // is channels * 2, so 4 for stereo.
        put32(h + 28, static_cast<std::uint32_t>(rate * channels * 2));
        h[32] = static_cast<std::uint8_t>(channels * 2);
        h[34] = 16;
        h[36] = 'd';
        h[37] = 'a';
        h[38] = 't';
        h[39] = 'a';
        put32(h + 40, data);
        if (std::fwrite(h, 1, sizeof(h), file_) != sizeof(h)) failed_ = true;
    }

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool wav_ = false;
    bool failed_ = false;
    int rate_hz_ = 0;
    int channels_ = 0;
    std::uint64_t data_bytes_ = 0;
};

// Decodes with Mp3Sd from the first frame on. Returns the process exit code.
int decode_with_mp3sd(const std::string& path, long first_frame_offset, PcmOutput& out) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "打开文件%s失败\n", path.c_str());
        return 1;
    }
    // Starts reading at the first frame position found by mp3_check_file, so bytes before it are
    // not fed to the decoder.
    std::fseek(in, first_frame_offset, SEEK_SET);
    Mp3SdHandle* h = nullptr;
    if (mp3sd_open(&h, 0, 0, 0, 1) != Mp3SdStatus::ok) {
        std::fclose(in);
        std::fprintf(stderr, "%s\n", mp3sd_status_text(0xC0000002u).c_str());
        return 1;
    }
    // have and used track the current 16 KiB chunk. A refill happens only after the decoder has
    // taken all of it.
    std::vector<std::uint8_t> chunk(16384);
    std::vector<std::int16_t> pcm(1152 * 2);
    std::size_t have = 0, used = 0;
    bool eof = false;
    bool writing = true;
    int frames = 0;
    while (writing) {
        if (used == have && !eof) {
            have = std::fread(chunk.data(), 1, chunk.size(), in);
            used = 0;
            if (have == 0) eof = true;
        }
        if (used < have) {
            int accepted = 0;
            // The decoder may take only part of what is offered. The rest stays in the chunk for
            // the next pass.
            mp3sd_feed(h, chunk.data() + used, static_cast<int>(have - used), &accepted);
            used += static_cast<std::size_t>(accepted);
        }
        bool want_input = false;
        // Drains every frame the fed bytes allow before feeding more. sync_lost keeps decoding,
        // while other non-output statuses go back for input.
        while (!want_input && writing) {
            int written = 0;
            const Mp3SdStatus st =
                mp3sd_decode(h, pcm.data(), static_cast<int>(pcm.size() * 2), &written);
            if (mp3sd_output_valid(st)) {
                // The format is read from the first valid frame, so begin is called once, before
                // any PCM is written.
                if (frames++ == 0) {
                    Mp3SdInfo info{};
                    mp3sd_get_info(h, &info);
                    out.begin(info.sample_rate_hz, info.channels);
                }
                // A failed write clears `writing`, which ends both loops.
                writing = out.write(reinterpret_cast<const std::uint8_t*>(pcm.data()),
                                    static_cast<std::size_t>(written));
            } else if (st != Mp3SdStatus::sync_lost) {
                want_input = true;  // need_data or sync_searched: more bytes, or the end
            }
        }
        // Stops when the file is read out and every byte has been fed, after a final drain.
        if (eof && used == have) break;
    }
    mp3sd_close(h);
    std::fclose(in);
    // If not one frame decoded, the input is reported as not an MP3 file.
    if (frames == 0) {
        std::fprintf(stderr, "不是MP3类型文件\n");
        return 1;
    }
    return writing ? 0 : 1;
}

int run_decode(const CommandArgs& args) {
    ParsedArgs parsed;
    std::string error;
    // Only --decoder takes a value, and exactly two positionals are required. error is empty when
    // only the count is wrong.
    if (!parse_command_args(args.args, {"--decoder"}, {}, &parsed, &error) ||
        parsed.positional.size() != 2) {
        if (!error.empty()) std::fprintf(stderr, "unknown option %s\n", error.c_str());
        print_usage();
        return 2;
    }
    const std::string decoder = parsed.value("--decoder", "auto");
    if (decoder != "sd" && decoder != "slot" && decoder != "auto") {
        print_usage();
        return 2;
    }
    const std::string& path = parsed.positional[0];
    int offset = 0, vbr_tag = 0;
    // The check tells the user itself (message box text on the terminal) when it fails.
    const int version = mp3_check_file(path.c_str(), &offset, &vbr_tag);
    if (version < 0) {
        if (version == -1) std::fprintf(stderr, "打开文件%s失败\n", path.c_str());
        return 1;
    }
    PcmOutput out;
    if (!out.open(parsed.positional[1])) {
        std::fprintf(stderr, "打开保存文件失败\n");
        return 1;
    }
    // auto picks the slot decoder only when version is 0, otherwise Mp3Sd. An explicit choice is
    // used as given.
    const bool use_slot = decoder == "slot" || (decoder == "auto" && version == 0);
    int rc = 0;
    if (use_slot) {
        MpaFileStats stats;
        // The slot path opens the file by path itself and does not use offset.
        const MpaFileResult result = mpa_decode_file(path, out, &stats);
        if (result != MpaFileResult::kOk) {
            std::fprintf(stderr, "%s\n", mpa_file_result_text(result));
            rc = 1;
        }
    } else {
        rc = decode_with_mp3sd(path, offset, out);
    }
    // Close always runs, so a WAV header is finished even after a decode failure. A close failure
    // only replaces a success code.
    if (!out.close() && rc == 0) {
        std::fprintf(stderr, "写入输出文件失败\n");
        rc = 1;
    }
    return rc;
}

}  // namespace
}  // namespace karivo::cli

KARIVO_CLI_COMMAND(decode, "decode FILE OUT.wav|OUT.pcm|- [--decoder sd|slot|auto]",
                   ::karivo::cli::run_decode);
