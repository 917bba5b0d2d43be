// The exports of libplasko.so. The stub is the player program padded to KARIVO_STUB_BYTES;
// it is handed out in seven pieces of at most 82020 bytes, the size of the caller's buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
extern const std::uint8_t karivo_plasko_stub_begin[];
extern const std::uint8_t karivo_plasko_stub_end[];
}

namespace {

constexpr int kPieces = 7;
constexpr std::size_t kPieceBytes = 82020;
static_assert(KARIVO_STUB_BYTES <= kPieces * kPieceBytes, "the stub must fit seven pieces");

std::size_t stub_bytes() {
    return static_cast<std::size_t>(karivo_plasko_stub_end - karivo_plasko_stub_begin);
}

// Pieces 1..6 are full; piece 7 holds the rest.
void piece_range(int index, std::size_t* offset, std::size_t* length) {
    const std::size_t total = stub_bytes();
    const std::size_t at = static_cast<std::size_t>(index - 1) * kPieceBytes;
    *offset = at < total ? at : total;
    const std::size_t left = total - *offset;
    *length = index == kPieces ? left : (left < kPieceBytes ? left : kPieceBytes);
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

extern "C" {

// Copies stub piece `index` (1..7) into `buffer` (82020 bytes) and returns its length, or
// -1 for an index outside 1..7 or a null buffer.
__attribute__((visibility("default"))) int zorv_getexedata(int index, unsigned char* buffer) {
    if (index < 1 || index > kPieces || !buffer) return -1;
    std::size_t offset = 0, length = 0;
    piece_range(index, &offset, &length);
    if (length > kPieceBytes) return -1;
    std::memcpy(buffer, karivo_plasko_stub_begin + offset, length);
    return static_cast<int>(length);
}

// Writes the whole stub at the current position of `fd`. Returns its length or -1.
__attribute__((visibility("default"))) int zorv_writeexedata(int fd) {
    if (fd < 0 || !write_all(fd, karivo_plasko_stub_begin, stub_bytes())) return -1;
    return static_cast<int>(stub_bytes());
}

// Creates `path` (mode 0755) holding the stub alone. Returns its length or -1.
__attribute__((visibility("default"))) int zorv_writeexefile(const char* path) {
    if (!path) return -1;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return -1;
    const int n = zorv_writeexedata(fd);
    const bool closed = ::close(fd) == 0;
    return closed ? n : -1;
}

}  // extern "C"
