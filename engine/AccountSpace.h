#pragma once
// What a place under a quota holds, one measure shared by every session that
// writes into it: the last scan of the place, what finished uploads and moves
// have added since, and what the running uploads are writing now. Each
// session checking only its own last scan would let every one of them fill
// the quota again. An account's home is one such place; a folder whose rule
// gives it a quota is another.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace bv {

// Quotas are given in MB of this many bytes.
inline constexpr long long kBytesPerMB = 1024 * 1024;

// What an upload may write of `wanted` bytes where `room` is left: up to the
// room and one byte past it, so that a client going past it is seen.
long long UpToOnePast(long long wanted, long long room);

class CAccountSpace {
public:
    // A scan of the place begins: what it finds is handed to Measured with
    // this mark.
    unsigned long long BeginMeasure() const;
    // A scan of the place found `bytes`. A scan made while uploads run
    // counts a running upload twice, and may miss one that ended while it
    // ran: it is taken only while nothing is written into the place, and
    // until then what the uploads wrote counts on top of the last one.
    void Measured(std::uintmax_t bytes, unsigned long long begun);
    bool IsMeasured() const;
    // The place's bytes as its sessions see them now, to the byte: a scan
    // counted in whole MB would leave the rest of a MB free again after
    // every upload.
    long long Used() const;
    // Up to `wanted` bytes that an upload may write under `quotaMB`: `room`
    // gets what was left before (0 or less when full).
    long long Reserve(int quotaMB, long long wanted, long long* room);
    // All of `bytes`, reserved under `quotaMB` for an entry moved in whole;
    // FALSE, with nothing reserved, when they would pass it.
    bool ReserveWhole(int quotaMB, long long bytes);
    // Reserved bytes an upload did not write.
    void Release(long long bytes);
    // An upload that wrote `bytes` has ended, or an entry of `bytes` was
    // moved in: they are in the place now.
    void Settle(long long bytes);
    // A file of `bytes` that the last scan counted has gone.
    void Removed(long long bytes);

    // The whole MB of a byte count, as an int that never wraps.
    static int Megabytes(std::uintmax_t bytes);

private:
    long long UsedLocked() const;

    // Guards everything below.
    mutable std::mutex m_lock;
    long long m_nScanned = 0;              // the last scan
    long long m_nSettledBytes = 0;         // ended uploads and moves since
    long long m_nInFlight = 0;             // running uploads and moves
    unsigned long long m_nSettleCount = 0; // uploads and moves ended so far
    bool m_bMeasured = false;
};

// A shared measure and the quota in MB that limits what goes into it; no
// measure where no quota limits.
struct CQuotaShare {
    std::shared_ptr<CAccountSpace> Space;
    int QuotaMB = 0;
};

// The shared measure of each place under a quota, by its key: an account ID,
// or a quota folder's path.
class CAccountSpaces {
public:
    std::shared_ptr<CAccountSpace> Of(const std::string& key);
    // The measure of the quota folder `folder`, scanned again now unless
    // something is being written into it.
    std::shared_ptr<CAccountSpace> MeasuredFolder(const std::string& folder);

private:
    // Guards the map.
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CAccountSpace>> m_spaces;
};

} // namespace bv
