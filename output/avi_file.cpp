/*
 * Writes an AVI file: a zeroed 2048-byte header area, then data chunks each recorded in a growing
 * in-memory index, and at finish an idx1 chunk plus the real header written over the placeholder.
 * It also reads one: it walks the top-level chunks for hdrl, movi and idx1, parses the stream
 * headers, and can rescan movi to build per-stream chunk lists for random audio reads. A handle is
 * in mode 0 (writing) or mode 1 (reading), and each entry point checks the mode. Failures return
 * -1 or null and leave their code in one process-wide last-error value.
 */
#include "output/avi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output/byte_order.h"

namespace karivo {

namespace {

std::atomic<int> g_last_error{0};

// Errors are reported by storing the code in a process-wide value and returning -1, so
// avi_last_error reflects the most recent failure on any handle. Relaxed ordering is enough
// because only that single value is shared.
int fail(int code) {
    g_last_error.store(code, std::memory_order_relaxed);
    return -1;
}

bool same_code(const std::uint8_t* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

bool same_code_nocase(const std::uint8_t* a, const char* b) {
    for (int i = 0; i < 4; ++i)
        if (std::tolower(a[i]) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void put_code(std::uint8_t* p, const char* code) { std::memcpy(p, code, 4); }

// pread leaves the descriptor's file offset untouched. The loop retries short reads, and both end
// of file (0) and an error count as failure.
bool read_at(int fd, void* buf, std::size_t bytes, std::int64_t offset) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (bytes > 0) {
        ssize_t n = pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

int sample_size_of(const AviFile& avi) {
    // For example, 16-bit stereo gives (23 / 8) * 2 = 4. A zero result becomes 1 because it later
    // divides the stream's byte count.
    int s = ((avi.audio_bits + 7) / 8) * avi.audio_channels;
    return s == 0 ? 1 : s;
}

// The 2048-byte header area for a file whose movi list ends at movi_end and whose whole
// length is file_bytes.
void build_header(const AviFile& avi, bool index_written, std::int64_t movi_end,
                  std::int64_t file_bytes, std::uint8_t* h) {
    std::memset(h, 0, kAviHeaderBytes);
    const bool with_audio = avi.audio_channels != 0 && avi.audio_bytes != 0;
    const int nhb = with_audio ? 328 : 220;
    // Rounds to the nearest microsecond. At 25 fps, 40000.5 truncates to 40000; at 29.97 fps,
    // 33366.7 + 0.5 truncates to 33367. An fps near 0 gives 0 instead of dividing by it.
    const std::uint32_t us_per_frame =
        avi.fps < 0.001 ? 0 : static_cast<std::uint32_t>(std::trunc(1000000.0 / avi.fps + 0.5));
    std::uint32_t flags = 0x00010000;
    // 0x10 is set only when idx1 reached the file, and 0x20 only in addition to it.
    if (index_written) {
        flags |= 0x10;
        if (avi.must_use_index) flags |= 0x20;
    }
    put_code(h + 0, "RIFF");
    put_le32(h + 4, static_cast<std::uint32_t>(file_bytes - 8));
    put_code(h + 8, "AVI ");
    put_code(h + 12, "LIST");
    // The hdrl list runs from offset 20 to nhb, so its size is 308 with audio and 200 without.
    put_le32(h + 16, static_cast<std::uint32_t>(nhb - 20));
    put_code(h + 20, "hdrl");
    put_code(h + 24, "avih");
    put_le32(h + 28, 56);
    put_le32(h + 32, us_per_frame);
    put_le32(h + 36, 10000000);
    put_le32(h + 44, flags);
    put_le32(h + 48, static_cast<std::uint32_t>(avi.video_frames));
    // The stream count depends on audio_bytes alone, while the audio stream list below also needs
    // audio_channels.
    put_le32(h + 56, avi.audio_bytes != 0 ? 2 : 1);
    put_le32(h + 64, static_cast<std::uint32_t>(avi.width));
    put_le32(h + 68, static_cast<std::uint32_t>(avi.height));
    // Video stream list (always present, empty when only audio is written).
    put_code(h + 88, "LIST");
    put_le32(h + 92, 124);
    put_code(h + 96, "strl");
    put_code(h + 100, "strh");
    put_le32(h + 104, 64);
    put_code(h + 108, "vids");
    put_le32(h + 112, avi.compressor);
    put_le32(h + 128, us_per_frame);
    put_le32(h + 132, 1000000);
    put_le32(h + 140, static_cast<std::uint32_t>(avi.video_frames));
    put_le32(h + 148, 0xFFFFFFFFu);
    put_code(h + 172, "strf");
    put_le32(h + 176, 40);
    put_le32(h + 180, 40);
    put_le32(h + 184, static_cast<std::uint32_t>(avi.width));
    put_le32(h + 188, static_cast<std::uint32_t>(avi.height));
    put_le16(h + 192, 1);
    put_le16(h + 194, 24);
    put_le32(h + 196, avi.compressor);
    put_le32(h + 200, static_cast<std::uint32_t>(avi.width * avi.height));
    if (with_audio) {
        const int ss = sample_size_of(avi);
        put_code(h + 220, "LIST");
        put_le32(h + 224, 100);
        put_code(h + 228, "strl");
        put_code(h + 232, "strh");
        put_le32(h + 236, 64);
        put_code(h + 240, "auds");
        put_le32(h + 244, static_cast<std::uint32_t>(avi.audio_format));
        put_le32(h + 260, static_cast<std::uint32_t>(ss));
        put_le32(h + 264, static_cast<std::uint32_t>(avi.audio_bytes_per_sec));
        // Length in units of `ss` bytes of the stream itself: with scale ss and the byte rate
        // as rate, players get the stream's real duration from it.
        put_le32(h + 272,
                 static_cast<std::uint32_t>(avi.audio_data_bytes / static_cast<unsigned>(ss)));
        put_le32(h + 280, 0xFFFFFFFFu);
        put_le32(h + 284, static_cast<std::uint32_t>(ss));
        put_code(h + 304, "strf");
        put_le32(h + 308, 16);
        put_le16(h + 312, static_cast<std::uint16_t>(avi.audio_format));
        put_le16(h + 314, static_cast<std::uint16_t>(avi.audio_channels));
        put_le32(h + 316, static_cast<std::uint32_t>(avi.audio_rate));
        put_le32(h + 320, static_cast<std::uint32_t>(avi.audio_bytes_per_sec));
        put_le16(h + 324, static_cast<std::uint16_t>(ss));
        put_le16(h + 326, static_cast<std::uint16_t>(avi.audio_bits));
    }
    // The JUNK chunk pads from nhb up to 2036, since nhb + 8 + (2028 - nhb) = 2036. This puts the
    // movi list header at the end of the 2048-byte area.
    put_code(h + nhb, "JUNK");
    put_le32(h + nhb + 4, static_cast<std::uint32_t>(2028 - nhb));
    put_code(h + 2036, "LIST");
    // The list size counts from the "movi" type at 2044 up to movi_end, which is where the idx1
    // chunk begins.
    put_le32(h + 2040, static_cast<std::uint32_t>(movi_end - 2044));
    put_code(h + 2044, "movi");
}

// Appends the idx1 chunk at avi->pos. Returns false when it could not be written whole.
bool write_index(AviFile* avi) {
    // Each entry takes 16 bytes behind an 8-byte chunk head. If the buffer cannot be allocated or
    // the write fails, pos stays unchanged.
    const std::size_t bytes = 8 + 16 * static_cast<std::size_t>(avi->n_idx);
    auto* buf = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!buf) return false;
    put_code(buf, "idx1");
    put_le32(buf + 4, static_cast<std::uint32_t>(16 * avi->n_idx));
    for (long i = 0; i < avi->n_idx; ++i) {
        std::uint8_t* e = buf + 8 + 16 * i;
        std::memcpy(e, avi->idx[i].code, 4);
        put_le32(e + 4, avi->idx[i].flags);
        put_le32(e + 8, avi->idx[i].offset);
        put_le32(e + 12, avi->idx[i].length);
    }
    const bool ok = pwrite_all(avi->fd, buf, bytes, avi->pos);
    std::free(buf);
    if (ok) avi->pos += static_cast<std::int64_t>(bytes);
    return ok;
}

// idx comes from malloc or realloc and the handle from new, so each is released its own way.
void free_handle(AviFile* avi) {
    std::free(avi->idx);
    delete avi;
}

}  // namespace

int avi_last_error() { return g_last_error.load(std::memory_order_relaxed); }

const char* avi_error_text(int code) {
    // Indexed by error code; any code outside the table gets the unknown-error text.
    static const char* const kTexts[] = {
        "aviout - No Error",
        "aviout - AVI file size limit reached",
        "aviout - Error opening AVI file",
        "aviout - Error reading from AVI file",
        "aviout - Error writing to AVI file",
        "aviout - Error writing index (file may still be useable)",
        "aviout - Error closing AVI file",
        "aviout - Operation (read/write) not permitted",
        "aviout - Out of memory (malloc failed)",
        "aviout - Not an AVI file",
        "aviout - AVI file has no header list (corrupted?)",
        "aviout - AVI file has no MOVI list (corrupted?)",
        "aviout - AVI file has no video data",
        "aviout - operation needs an index",
    };
    if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return "aviout - Unknown Error";
    return kTexts[code];
}

AviFile* avi_create(const char* path) {
    auto* avi = new (std::nothrow) AviFile;
    if (!avi) {
        fail(kAviNoMemory);
        return nullptr;
    }
    // Opened without truncation. An existing longer file keeps its old tail until avi_finish
    // truncates it at pos.
    avi->fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (avi->fd < 0) {
        free_handle(avi);
        fail(kAviOpenError);
        return nullptr;
    }
    // Reserves the header area with zeros. The real header is written over it only at finish, once
    // the sizes and counts are known.
    std::uint8_t zero[kAviHeaderBytes] = {};
    if (!pwrite_all(avi->fd, zero, sizeof zero, 0)) {
        ::close(avi->fd);
        free_handle(avi);
        fail(kAviWriteError);
        return nullptr;
    }
    avi->pos = kAviHeaderBytes;
    avi->mode = 0;
    return avi;
}

void avi_set_audio(AviFile* avi, int channels, long rate, int bits, int format, long kbps) {
    // Audio settings are ignored on a handle opened for reading. They only matter when avi_finish
    // builds the header.
    if (!avi || avi->mode == 1) return;
    avi->audio_channels = channels;
    avi->audio_rate = rate;
    avi->audio_bits = bits;
    avi->audio_format = format;
    // kbps is turned into bytes per second; for example, 128 gives 16000.
    avi->audio_bytes_per_sec = kbps * 1000 / 8;
}

int avi_write_chunk(AviFile* avi, const std::uint8_t* data, long length, bool audio) {
    if (!avi || length < 0) return fail(kAviWriteError);
    if (avi->mode != 0 || avi->finished) return fail(kAviNotPermitted);
    // Counts the chunk, its head and pad, the future idx1 entries and some slack, so the finished
    // file stays below max_file_bytes.
    if (avi->pos + 16 * static_cast<std::int64_t>(avi->n_idx) + length + 32 > avi->max_file_bytes)
        return fail(kAviSizeLimit);
    if (avi->n_idx >= avi->max_idx) {
        // The index grows in steps of kAviIndexGrowEntries. If realloc fails, the old block stays
        // valid and the handle is still usable.
        const long grown = avi->max_idx + kAviIndexGrowEntries;
        void* p = std::realloc(avi->idx, static_cast<std::size_t>(grown) * sizeof(AviIndexEntry));
        if (!p) return fail(kAviNoMemory);
        avi->idx = static_cast<AviIndexEntry*>(p);
        avi->max_idx = grown;
    }
    const char* code = audio ? "01wb" : "00db";
    std::uint8_t head[8];
    put_code(head, code);
    put_le32(head + 4, static_cast<std::uint32_t>(length));
    const std::uint8_t pad = 0;
    // RIFF chunks start on even offsets, so an odd length gets one zero pad byte. A 5-byte chunk
    // advances pos by 8 + 5 + 1 = 14.
    const bool odd = (length & 1) != 0;
    bool ok = pwrite_all(avi->fd, head, 8, avi->pos);
    ok = ok && pwrite_all(avi->fd, data, static_cast<std::size_t>(length), avi->pos + 8);
    ok = ok && (!odd || pwrite_all(avi->fd, &pad, 1, avi->pos + 8 + length));
    if (!ok) {
        // Whatever part of the chunk reached the file lies behind pos: the next chunk
        // overwrites it and the close truncates it.
        lseek(avi->fd, static_cast<off_t>(avi->pos), SEEK_SET);
        return fail(kAviWriteError);
    }
    // The entry is recorded only after the whole chunk is written. Its offset is the absolute file
    // position of the chunk head, and video chunks get flag 0x10 while audio chunks get 0.
    AviIndexEntry& e = avi->idx[avi->n_idx++];
    std::memcpy(e.code, code, 4);
    e.flags = audio ? 0 : 0x10;
    e.offset = static_cast<std::uint32_t>(avi->pos);
    e.length = static_cast<std::uint32_t>(length);
    avi->pos += 8 + length + (odd ? 1 : 0);
    return 0;
}

int avi_write_audio(AviFile* avi, const std::uint8_t* data, long length, long count) {
    if (!avi) return fail(kAviWriteError);
    if (avi->mode == 1) return fail(kAviNotPermitted);
    if (avi_write_chunk(avi, data, length, true) != 0) return -1;
    // `count` feeds audio_bytes, which decides whether the header declares audio. `length` feeds
    // audio_data_bytes, which sets the stream length in the header.
    avi->audio_bytes += static_cast<std::uint64_t>(count);
    avi->audio_data_bytes += static_cast<std::uint64_t>(length);
    return 0;
}

int avi_finish(AviFile* avi) {
    if (!avi || avi->mode != 0 || avi->finished) return fail(kAviNotPermitted);
    // Marked finished first, so a repeated finish or any later write is refused even if this one
    // fails.
    avi->finished = true;
    int result = 0;
    const std::int64_t movi_end = avi->pos;
    bool index_written = write_index(avi);
    if (!index_written) {
        // Without an index, the file ends at the movi list and the header leaves out the index
        // flags.
        avi->pos = movi_end;
        result = fail(kAviIndexWriteError);
    }
    std::uint8_t header[kAviHeaderBytes];
    build_header(*avi, index_written, movi_end, avi->pos, header);
    if (!pwrite_all(avi->fd, header, sizeof header, 0)) result = fail(kAviCloseError);
    // Cuts off anything past pos, such as a partly written chunk or index, or the tail of a longer
    // file that was opened earlier.
    if (ftruncate(avi->fd, static_cast<off_t>(avi->pos)) != 0) result = fail(kAviCloseError);
    return result;
}

int avi_close(AviFile* avi) {
    if (!avi) return -1;
    int result = 0;
    // A writing handle that was never finished gets its index and header here. The result keeps
    // the last failure from finishing or closing.
    if (avi->mode == 0 && !avi->finished) result = avi_finish(avi);
    if (avi->fd >= 0 && ::close(avi->fd) != 0) result = fail(kAviCloseError);
    free_handle(avi);
    return result;
}

namespace {

// Reads the stream headers of the hdrl list (the bytes behind its list type).
int parse_header_list(AviFile* avi, const std::uint8_t* p, std::size_t n) {
    enum class Next { kNone, kVideo, kAudio } next = Next::kNone;
    bool video_strh = false, video_strf = false;
    int stream = -1, video_stream = 0;
    std::size_t at = 0;
    // Nested LIST chunks are entered rather than skipped: only their 12-byte head is passed over,
    // so the strh and strf chunks inside each strl list are visited.
    while (at + 8 <= n) {
        const std::uint8_t* code = p + at;
        const std::uint32_t len = get_le32(p + at + 4);
        if (same_code(code, "LIST")) {
            at += 12;
            continue;
        }
        const std::uint8_t* d = p + at + 8;
        const std::size_t avail = n - (at + 8);
        // Payload reads are limited to the bytes actually present, so a length that runs past the
        // list cannot read beyond it.
        const std::size_t dlen = len < avail ? len : avail;
        if (same_code(code, "strh")) {
            ++stream;
            next = Next::kNone;
            // Only the first video stream header of at least 36 bytes is used. Its fps is rate
            // over scale, so 30000 / 1001 gives about 29.97.
            if (dlen >= 36 && same_code_nocase(d, "vids") && !video_strh) {
                video_strh = true;
                video_stream = stream;
                avi->compressor = get_le32(d + 4);
                const std::uint32_t scale = get_le32(d + 20), rate = get_le32(d + 24);
                if (scale != 0) avi->fps = static_cast<double>(rate) / scale;
                avi->video_frames = static_cast<long>(get_le32(d + 32));
                next = Next::kVideo;
            } else if (dlen >= 4 && same_code_nocase(d, "auds") && avi->audio_stream == 99) {
                avi->audio_stream = stream;
                next = Next::kAudio;
            }
        } else if (same_code(code, "strf")) {
            // A strf chunk applies to the stream whose strh came just before it. `next` is then
            // cleared, so a second strf is ignored.
            if (next == Next::kVideo && dlen >= 12) {
                avi->width = static_cast<int>(get_le32(d + 4));
                avi->height = static_cast<int>(get_le32(d + 8));
                video_strf = true;
            } else if (next == Next::kAudio && dlen >= 16) {
                avi->audio_format = get_le16(d);
                avi->audio_channels = get_le16(d + 2);
                avi->audio_rate = static_cast<long>(get_le32(d + 4));
                avi->audio_bits = get_le16(d + 14);
            }
            next = Next::kNone;
        }
        const std::size_t step = 8 + static_cast<std::size_t>(len) + (len & 1);
        // A chunk claiming more bytes than remain ends the walk.
        if (step > n - at) break;
        at += step;
    }
    if (!video_strh || !video_strf) return fail(kAviNoVideo);
    auto make_tag = [](char* tag, int stream, const char* kind) {
        // Tags are the stream number as two digits plus the kind; for example, stream 1 with "wb"
        // gives "01wb".
        tag[0] = static_cast<char>('0' + stream / 10 % 10);
        tag[1] = static_cast<char>('0' + stream % 10);
        tag[2] = kind[0];
        tag[3] = kind[1];
        tag[4] = '\0';
    };
    make_tag(avi->video_tag, video_stream, "db");
    make_tag(avi->audio_tag, avi->audio_stream, "wb");
    return 0;
}

bool is_data_chunk(const std::uint8_t* code) {
    // Compares the third and fourth characters without regard to case, accepting db, dc and wb.
    const int a = std::tolower(code[2]), b = std::tolower(code[3]);
    return (a == 'd' && (b == 'b' || b == 'c')) || (a == 'w' && b == 'b');
}

// Rebuilds the chunk lists from the movi list.
int rebuild_index(AviFile* avi, std::int64_t file_bytes) {
    std::int64_t at = avi->movi_start;
    while (at + 8 <= file_bytes) {
        std::uint8_t head[8];
        if (!read_at(avi->fd, head, 8, at)) break;
        const std::uint32_t len = get_le32(head + 4);
        if (same_code(head, "LIST")) {
            at += 12;
            continue;
        }
        if (is_data_chunk(head) && at + 8 + static_cast<std::int64_t>(len) <= file_bytes) {
            // Video chunks match on the first three tag characters, so both "00db" and "00dc"
            // count for stream 0. Audio chunks must match all four.
            if (std::memcmp(head, avi->video_tag, 3) == 0) {
                avi->video_index.push_back({at + 8, len});
            } else if (std::memcmp(head, avi->audio_tag, 4) == 0) {
                // Each audio entry keeps its byte position within the audio stream, taken from the
                // running total in audio_bytes before that total is increased.
                avi->audio_index.push_back({at + 8, len, avi->audio_bytes});
                avi->audio_bytes += len;
            }
        }
        // Chunks that run past the end of the file are not listed, and stepping over one ends the
        // loop. A failed read ends the scan without an error.
        at += 8 + static_cast<std::int64_t>(len) + (len & 1);
    }
    avi->audio_chunks = static_cast<long>(avi->audio_index.size());
    return 0;
}

}  // namespace

AviFile* avi_open(const char* path, bool get_index) {
    auto* avi = new (std::nothrow) AviFile;
    if (!avi) {
        fail(kAviNoMemory);
        return nullptr;
    }
    avi->mode = 1;
    // Every failure after allocation goes through here: it closes the descriptor if one is open,
    // frees the handle and records the code.
    auto give_up = [avi](int code) -> AviFile* {
        if (avi->fd >= 0) ::close(avi->fd);
        free_handle(avi);
        fail(code);
        return nullptr;
    };
    avi->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (avi->fd < 0) return give_up(kAviOpenError);
    struct stat st {};
    if (fstat(avi->fd, &st) != 0) return give_up(kAviReadError);
    const std::int64_t file_bytes = st.st_size;
    std::uint8_t riff[12];
    if (!read_at(avi->fd, riff, 12, 0)) return give_up(kAviReadError);
    if (!same_code_nocase(riff, "RIFF") || !same_code_nocase(riff + 8, "AVI "))
        return give_up(kAviNotAvi);

    std::vector<std::uint8_t> hdrl;
    bool have_hdrl = false, have_movi = false;
    std::int64_t at = 12;
    while (at + 8 <= file_bytes) {
        std::uint8_t head[12];
        if (!read_at(avi->fd, head, 8, at)) break;
        const std::uint32_t len = get_le32(head + 4);
        // The next offset is computed before the LIST type is read, so a list is stepped over
        // whole at the top level and its contents are never walked here.
        const std::int64_t next = at + 8 + len + (len & 1);
        if (same_code(head, "LIST") && len >= 4) {
            if (!read_at(avi->fd, head + 8, 4, at + 8)) break;
            if (same_code(head + 8, "hdrl") && !have_hdrl) {
                // The hdrl body is read whole into memory, limited to the bytes that exist in the
                // file. A failed allocation is reported as out of memory.
                const std::int64_t body = std::min<std::int64_t>(len - 4, file_bytes - (at + 12));
                try {
                    hdrl.resize(static_cast<std::size_t>(body));
                } catch (const std::bad_alloc&) {
                    return give_up(kAviNoMemory);
                }
                if (!read_at(avi->fd, hdrl.data(), hdrl.size(), at + 12))
                    return give_up(kAviReadError);
                have_hdrl = true;
            } else if (same_code(head + 8, "movi") && !have_movi) {
                avi->movi_start = at + 12;
                have_movi = true;
            }
        } else if (same_code(head, "idx1") && avi->idx == nullptr) {
            const std::int64_t body = std::min<std::int64_t>(len, file_bytes - (at + 8));
            const long entries = static_cast<long>(body / 16);
            if (entries > 0) {
                std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * 16);
                if (!read_at(avi->fd, raw.data(), raw.size(), at + 8))
                    return give_up(kAviReadError);
                avi->idx = static_cast<AviIndexEntry*>(
                    std::malloc(static_cast<std::size_t>(entries) * sizeof(AviIndexEntry)));
                if (!avi->idx) return give_up(kAviNoMemory);
                for (long i = 0; i < entries; ++i) {
                    const std::uint8_t* e = raw.data() + 16 * i;
                    std::memcpy(avi->idx[i].code, e, 4);
                    avi->idx[i].flags = get_le32(e + 4);
                    avi->idx[i].offset = get_le32(e + 8);
                    avi->idx[i].length = get_le32(e + 12);
                }
                avi->n_idx = avi->max_idx = entries;
            }
        }
        at = next;
    }
    if (!have_hdrl) return give_up(kAviNoHeaderList);
    if (!have_movi) return give_up(kAviNoMoviList);
    if (parse_header_list(avi, hdrl.data(), hdrl.size()) != 0) return give_up(kAviNoVideo);
    // The per-stream chunk lists exist only when asked for; without them, avi_read_audio_chunk
    // refuses every read.
    if (get_index) {
        try {
            rebuild_index(avi, file_bytes);
        } catch (const std::bad_alloc&) {
            return give_up(kAviNoMemory);
        }
    }
    // Leaves the file offset at the first chunk inside movi.
    lseek(avi->fd, static_cast<off_t>(avi->movi_start), SEEK_SET);
    return avi;
}

long avi_read_audio_chunk(AviFile* avi, long n, std::vector<std::uint8_t>* out) {
    if (!avi || !out) return fail(kAviReadError);
    // Needs a handle opened for reading with get_index set, and n below the number of audio chunks
    // found.
    if (avi->mode != 1 || n < 0 || n >= static_cast<long>(avi->audio_index.size()))
        return fail(kAviNeedsIndex);
    const AviAudioRef& ref = avi->audio_index[static_cast<std::size_t>(n)];
    // The vector is resized to the chunk's length, and that length is returned only after the
    // whole chunk has been read from its recorded offset.
    out->resize(ref.length);
    if (!read_at(avi->fd, out->data(), ref.length, ref.offset)) return fail(kAviReadError);
    return static_cast<long>(ref.length);
}

}  // namespace karivo
