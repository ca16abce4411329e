#include "plraw/plrawimp/plrawmemory.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PLRAW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLRAW_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(PLRAW_ADDRESS_SANITIZER)
#define PLRAW_HUGE_PAGES 1
#endif

namespace vessandor_plraw_version_1 {

namespace {

#if defined(PLRAW_HUGE_PAGES)
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Below this a block stays on the heap: the rounding to whole huge pages would cost more than the
// faults it saves, and the heap may already hold the pages.
constexpr std::size_t kMappedFromBytes = std::size_t{4} << 20;

// A mapping of `length` bytes (a multiple of kHugePageBytes) that starts on a huge page boundary.
void* mapAligned(std::size_t length) {
    const std::size_t reserved = length + kHugePageBytes;
    void* const raw =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::size_t head = aligned - begin;
    if (head != 0) munmap(raw, head);
    const std::size_t tail = reserved - head - length;
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* const data = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the mapping is an ordinary one.
    (void)madvise(data, length, MADV_HUGEPAGE);
    return data;
}
#endif

}  // namespace

LargeBlock allocateLarge(std::size_t bytes) {
    LargeBlock block;
#if defined(PLRAW_HUGE_PAGES)
    if (bytes >= kMappedFromBytes && bytes <= SIZE_MAX - 2 * kHugePageBytes) {
        const std::size_t length = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        if (void* const data = mapAligned(length)) {
            block.data = data;
            block.mapped = length;
            return block;
        }
    }
#endif
    block.data = ::operator new(bytes, std::nothrow);
    return block;
}

void releaseLarge(const LargeBlock& block) {
    if (block.data == nullptr) return;
#if defined(PLRAW_HUGE_PAGES)
    if (block.mapped != 0) {
        munmap(block.data, block.mapped);
        return;
    }
#endif
    ::operator delete(block.data);
}

}  // namespace vessandor_plraw_version_1
