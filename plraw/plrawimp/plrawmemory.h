// Large arrays that live as long as a loaded directory (the scan index entries of a long run).
#ifndef PLRAW_MEMORY_H
#define PLRAW_MEMORY_H

#include <cstddef>

namespace vessandor_plraw_version_1 {

// Memory taken by allocateLarge: `mapped` is 0 for memory from operator new, otherwise the length
// of the mapping that holds it.
struct LargeBlock {
    void* data = nullptr;
    std::size_t mapped = 0;
};

// Uninitialised memory for `bytes` (aligned for any object), or null `data` when it cannot be
// had. Blocks of several MiB are mapped on their own, aligned to 2 MiB and offered to the kernel
// for transparent huge pages: the first touch of a fresh page is what making a long index costs,
// and one fault per 2 MiB costs a fraction of 512 faults of 4 KiB (where the host grants huge
// pages; otherwise the mapping behaves as any other). At most 2 MiB more than `bytes` is taken.
// Smaller blocks, and every block in builds with the address sanitizer (which watches the heap
// only), come from operator new.
LargeBlock allocateLarge(std::size_t bytes);
void releaseLarge(const LargeBlock& block);

}  // namespace vessandor_plraw_version_1

#endif
