#pragma once
// What an account's home holds, one measure shared by all of the account's
// sessions: the last scan of the home, what finished uploads have added since,
// and what the running uploads are writing now. Each session checking only
// its own last scan would let every one of them fill the quota again.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace bv {

class CAccountSpace {
public:
    static constexpr long long kBytesPerMB = 1024 * 1024;

    // A scan of the home begins: what it finds is handed to Measured with
    // this mark.
    unsigned long long BeginMeasure() const {
        const std::lock_guard lock(m_lock);
        return m_nUploadsEnded;
    }
    // A scan of the home found `bytes`. A scan made while the account
    // uploads counts a running upload twice, and may miss one that ended
    // while it ran: it is taken only while the account uploads nothing, and
    // until then what the uploads wrote counts on top of the last one.
    void Measured(std::uintmax_t bytes, unsigned long long begun) {
        const std::lock_guard lock(m_lock);
        if (m_bMeasured && (begun != m_nUploadsEnded || m_nInFlight > 0))
            return;
        m_nScanned = Clamped(bytes);
        m_nSettledBytes = 0;
        m_bMeasured = true;
    }
    bool IsMeasured() const {
        const std::lock_guard lock(m_lock);
        return m_bMeasured;
    }
    // The home's bytes as the account's sessions see them now, to the byte:
    // a scan counted in whole MB would leave the rest of a MB free again
    // after every upload.
    long long Used() const {
        const std::lock_guard lock(m_lock);
        return UsedLocked();
    }
    // Up to `wanted` bytes that an upload may write into the home under
    // `quotaMB`: `room` gets what was left before (0 or less when full). One
    // byte past the room is granted, so that a client going past it is seen.
    long long Reserve(int quotaMB, long long wanted, long long* room) {
        const std::lock_guard lock(m_lock);
        *room = static_cast<long long>(quotaMB) * kBytesPerMB - UsedLocked();
        const long long granted = std::min(wanted, std::max(*room, 0LL) + 1);
        m_nInFlight = Sum(m_nInFlight, granted);
        return granted;
    }
    // Reserved bytes an upload did not write.
    void Release(long long bytes) {
        const std::lock_guard lock(m_lock);
        m_nInFlight = std::max(m_nInFlight - bytes, 0LL);
    }
    // An upload that wrote `bytes` has ended: they are in the home now.
    void Settle(long long bytes) {
        const std::lock_guard lock(m_lock);
        m_nInFlight = std::max(m_nInFlight - bytes, 0LL);
        m_nSettledBytes = Sum(m_nSettledBytes, bytes);
        ++m_nUploadsEnded;
    }

    // The whole MB of a byte count, as an int that never wraps.
    static int Megabytes(std::uintmax_t bytes) {
        return static_cast<int>(std::min<std::uintmax_t>(bytes / kBytesPerMB, INT_MAX));
    }

private:
    long long UsedLocked() const { return Sum(Sum(m_nScanned, m_nSettledBytes), m_nInFlight); }
    static long long Clamped(std::uintmax_t bytes) {
        return static_cast<long long>(std::min<std::uintmax_t>(bytes, LLONG_MAX));
    }
    static long long Sum(long long a, long long b) { return a > LLONG_MAX - b ? LLONG_MAX : a + b; }

    mutable std::mutex m_lock;
    long long m_nScanned = 0;               // the last scan
    long long m_nSettledBytes = 0;          // bytes of the uploads ended since
    long long m_nInFlight = 0;              // running uploads
    unsigned long long m_nUploadsEnded = 0; // how many uploads ended so far
    bool m_bMeasured = false;
};

// The shared measure of each account that has logged in.
class CAccountSpaces {
public:
    std::shared_ptr<CAccountSpace> Of(const std::string& userId) {
        const std::lock_guard lock(m_lock);
        auto& space = m_spaces[userId];
        if (!space)
            space = std::make_shared<CAccountSpace>();
        return space;
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CAccountSpace>> m_spaces;
};

} // namespace bv
