#include "store/HashRegionPool.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

namespace bv {
namespace {

using MapFunction = void* (*)(void*, std::size_t, int, int, int, off_t);
using UnmapFunction = int (*)(void*, std::size_t);

// The next definitions in line: the C library's, or a sanitizer's in front of
// it. Looked up on first use with no guard or lock, as a sanitizer's runtime
// maps memory through here before its own interceptors are ready; a race
// only looks the same symbol up twice.
std::atomic<MapFunction> g_nextMap{nullptr};
std::atomic<UnmapFunction> g_nextUnmap{nullptr};

template <typename Function> Function Next(std::atomic<Function>& slot, const char* name) {
    Function next = slot.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        slot.store(next, std::memory_order_release);
    }
    return next;
}

MapFunction NextMap() {
    return Next(g_nextMap, "mmap");
}

UnmapFunction NextUnmap() {
    return Next(g_nextUnmap, "munmap");
}

// Smaller mappings are not the hash's working memory and are left alone.
constexpr std::size_t kLeastRegion = std::size_t{1} << 20;
// Enough for every hash a burst of logins runs at once on a large machine.
constexpr std::size_t kMostKept = 64;

// Lives as long as the program, with nothing to build or tear down: the
// wrappers may run before main and while the program exits, and a library
// carrying its own copy of the store may be unloaded.
struct CRegionPool {
    std::mutex mutex;
    // Guarded by mutex.
    std::size_t hashing = 0;
    std::size_t length = 0;
    std::size_t kept = 0;
    std::array<void*, kMostKept> regions{};
};

constinit CRegionPool g_pool;

thread_local bool t_hashing = false;
// The region this thread's hash was given, the only one it may keep.
thread_local void* t_region = nullptr;

bool IsRegionRequest(void* address, std::size_t length, int protection, int flags, int fd) {
    return t_hashing && address == nullptr && fd == -1 && length >= kLeastRegion &&
           protection == (PROT_READ | PROT_WRITE) && flags == (MAP_PRIVATE | MAP_ANONYMOUS);
}

void* TakeKeptRegion(std::size_t length) {
    std::lock_guard lock(g_pool.mutex);
    if (g_pool.kept == 0 || g_pool.length != length)
        return nullptr;
    return g_pool.regions[--g_pool.kept];
}

// Keeps the region only while another hash runs that may want it.
bool KeepRegion(void* region, std::size_t length) {
    std::lock_guard lock(g_pool.mutex);
    if (g_pool.hashing < 2 || g_pool.kept == kMostKept)
        return false;
    if (g_pool.kept > 0 && g_pool.length != length)
        return false;
    g_pool.length = length;
    g_pool.regions[g_pool.kept++] = region;
    return true;
}

} // namespace

CHashRegionScope::CHashRegionScope() {
    std::lock_guard lock(g_pool.mutex);
    ++g_pool.hashing;
    t_hashing = true;
}

CHashRegionScope::~CHashRegionScope() {
    t_hashing = false;
    t_region = nullptr;
    std::array<void*, kMostKept> released{};
    std::size_t count = 0;
    std::size_t length = 0;
    {
        std::lock_guard lock(g_pool.mutex);
        if (--g_pool.hashing == 0) {
            released = g_pool.regions;
            count = std::exchange(g_pool.kept, 0);
            length = g_pool.length;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        NextUnmap()(released[i], length);
}

} // namespace bv

// Found ahead of the C library's by every shared library the program loads.
extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                      off_t offset) {
    if (bv::IsRegionRequest(address, length, protection, flags, fd)) {
        void* region = bv::TakeKeptRegion(length);
        if (!region)
            region = bv::NextMap()(address, length, protection, flags, fd, offset);
        if (region != MAP_FAILED)
            bv::t_region = region;
        return region;
    }
    return bv::NextMap()(address, length, protection, flags, fd, offset);
}

extern "C" int munmap(void* address, std::size_t length) {
    if (bv::t_hashing && address != nullptr && address == bv::t_region) {
        bv::t_region = nullptr;
        if (bv::KeepRegion(address, length))
            return 0;
    }
    return bv::NextUnmap()(address, length);
}
