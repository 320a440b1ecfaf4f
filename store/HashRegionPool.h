#pragma once
// yescrypt asks the kernel for a fresh 16 MiB region on every hash and hands
// it back at the end, so a burst of logins spends much of its time faulting
// in, zeroing and unmapping pages (and, with many session threads, waiting on
// the process's one mapping lock). While hashes overlap, a region one hash
// gives back is kept for the next instead; the last hash to finish returns
// them all, so a quiet server holds none.
//
// libcrypt offers no way to pass it a region, so the program's own mmap and
// munmap stand in front of the C library's: they act only on a thread inside
// a CHashRegionScope, and only on the region libcrypt maps there.

namespace bv {

class CHashRegionScope {
public:
    CHashRegionScope();
    ~CHashRegionScope();
    CHashRegionScope(const CHashRegionScope&) = delete;
    CHashRegionScope& operator=(const CHashRegionScope&) = delete;
};

} // namespace bv
