/*
 * Loads a packed EXE output: it checks the size, reads and deciphers the header behind the stub,
 * checksums the stub, then reads the audio, checks its checksum when the file was finished and
 * unscrambles it in place. One buffer first holds the stub for its checksum and is then resized
 * for the audio. *out is changed only on kOk.
 */
#include "output/exe_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace karivo {

namespace {

// Reads exactly `bytes` at `offset`; end of file or any error gives false.
bool read_at(int fd, std::uint8_t* p, std::size_t bytes, std::int64_t offset) {
    while (bytes > 0) {
        ssize_t n = pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Closes the descriptor on every return path.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

const char* exe_read_result_text(ExeReadResult result) {
    switch (result) {
        case ExeReadResult::kOk:
            return "ok";
        case ExeReadResult::kCannotOpen:
            return "the file cannot be read";
        case ExeReadResult::kTooShort:
            return "the file is too short to hold a recording";
        case ExeReadResult::kBadHeader:
            return "the recording's header is damaged";
        case ExeReadResult::kStubDamaged:
            return "the player part of the file is damaged";
        case ExeReadResult::kTruncated:
            return "the recording is truncated";
        case ExeReadResult::kAudioDamaged:
            return "the recording's audio is damaged";
        case ExeReadResult::kInvalid:
            break;
    }
    return "unknown error";
}

ExeReadResult exe_read_image(const std::string& path, ExeImage* out) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return ExeReadResult::kCannotOpen;
    struct stat st {};
    if (fstat(f.fd, &st) != 0) return ExeReadResult::kCannotOpen;
    const std::int64_t size = st.st_size;
    // The stub and the 320-byte header must both be present; a file ending right after the header
    // has zero audio bytes.
    if (size < kExeAudioStart) return ExeReadResult::kTooShort;

    std::uint8_t raw[kExeHeaderBytes];
    if (!read_at(f.fd, raw, sizeof raw, kExeStubBytes)) return ExeReadResult::kCannotOpen;
    exe_decipher_header(raw);
    ExeHeader h;
    if (!exe_parse_header(raw, &h) || h.channels < 1 || h.channels > 2 || h.sample_rate <= 0)
        return ExeReadResult::kBadHeader;

    std::vector<std::uint8_t> buf;
    try {
        buf.resize(static_cast<std::size_t>(kExeStubBytes));
    } catch (const std::bad_alloc&) {
        return ExeReadResult::kCannotOpen;
    }
    if (!read_at(f.fd, buf.data(), buf.size(), 0)) return ExeReadResult::kCannotOpen;
    if (crc32_mpeg2(kCrc32Initial, buf.data(), buf.size()) != h.stub_crc)
        return ExeReadResult::kStubDamaged;

    // A writer that never reached exe_finish leaves duration 9999 with zero audio bytes, so every
    // byte past the header is taken as audio; e.g. a 600032-byte file then yields 100000 audio
    // bytes.
    const bool finished = !(h.duration_s == kExeDurationUnfinished && h.audio_bytes == 0);
    const std::int64_t available = size - kExeAudioStart;
    const std::int64_t audio = finished ? h.audio_bytes : available;
    if (audio > available) return ExeReadResult::kTruncated;
    try {
        buf.resize(static_cast<std::size_t>(audio));
    } catch (const std::bad_alloc&) {
        return ExeReadResult::kCannotOpen;
    }
    if (!read_at(f.fd, buf.data(), buf.size(), kExeAudioStart)) return ExeReadResult::kCannotOpen;
    // The checksum covers the scrambled bytes as stored, so it is checked before unscrambling.
    if (finished && crc32_mpeg2(kCrc32Initial, buf.data(), buf.size()) != h.audio_crc)
        return ExeReadResult::kAudioDamaged;
    // Position 0 is the first audio byte, matching the writer's audio_pos count.
    exe_scramble(h.keys, 0, buf.data(), buf.size());
    out->header = h;
    out->finished = finished;
    out->mp3 = std::move(buf);
    return ExeReadResult::kOk;
}

}  // namespace karivo
