// Watching the heap through the sanitizer's allocation hooks: the most heap held at once while a
// piece of work runs. Shared by the resource-limit tests and the fuzz targets' heap budget;
// without a sanitizer runtime (release builds) there are no hooks and nothing is watched.
#ifndef PLRAW_TESTS_HEAP_WATCH_H
#define PLRAW_TESTS_HEAP_WATCH_H

#include <atomic>
#include <cstddef>

extern "C" {
// Weak: present only when a sanitizer runtime is linked in.
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace plraw_heap {

inline std::atomic<bool> g_watching{false};
inline std::atomic<long long> g_live{0};
inline std::atomic<long long> g_peak{0};

inline void onMalloc(const volatile void*, size_t size) {
    if (!g_watching.load(std::memory_order_relaxed)) return;
    const long long live = g_live.fetch_add(static_cast<long long>(size)) + size;
    long long peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

inline void onFree(const volatile void* p) {
    if (!g_watching.load(std::memory_order_relaxed) || p == nullptr) return;
    g_live.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

// Installs the hooks once; false when this build has none.
inline bool heapWatched() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

// Starts watching: the peak counts from the heap held now.
inline void startWatching() {
    g_live = 0;
    g_peak = 0;
    g_watching = true;
}

// Stops watching and returns the most heap held at once above the level at the start.
inline long long stopWatching() {
    g_watching = false;
    return g_peak;
}

inline bool watching() {
    return g_watching;
}

}  // namespace plraw_heap

#endif
