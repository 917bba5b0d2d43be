// Counts the heap allocations the calling thread makes while a CountAllocations
// object lives, to check that real-time paths never allocate. Include it in
// exactly one source file of a test program: it replaces malloc and its relatives
// for the whole program. Under a sanitizer, which owns the allocator, nothing is
// replaced and counting_available() is false.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KARIVO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KARIVO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KARIVO_COUNT_ALLOCATIONS
#define KARIVO_COUNT_ALLOCATIONS 1
#endif

namespace karivo::test {

inline thread_local int t_allocations = 0;
inline thread_local bool t_counting = false;

constexpr bool counting_available() { return KARIVO_COUNT_ALLOCATIONS != 0; }

class CountAllocations {
public:
    CountAllocations() {
        t_allocations = 0;
        t_counting = true;
    }
    ~CountAllocations() { t_counting = false; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
    int count() const { return t_allocations; }
};

}  // namespace karivo::test

#if KARIVO_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

inline void karivo_note_allocation() {
    if (karivo::test::t_counting) ++karivo::test::t_allocations;
}
void* malloc(std::size_t n) noexcept {
    karivo_note_allocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
    karivo_note_allocation();
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
    karivo_note_allocation();
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    karivo_note_allocation();
    return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
    karivo_note_allocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    karivo_note_allocation();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif
