/*
 * Loops that push a whole buffer to a file descriptor, either at the current position or at a
 * fixed offset, until every byte is out or a write fails.
 */
#include "output/byte_order.h"

#include <unistd.h>

#include <cerrno>

namespace karivo {

bool write_all(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever on a descriptor
        // that accepts nothing.
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool pwrite_all(int fd, const void* data, std::size_t bytes, std::int64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        // The offset moves with the data, so a short pwrite resumes right after the bytes already
        // placed.
        offset += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace karivo
