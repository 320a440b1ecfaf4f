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

    // A scan of the home found `bytes` (a running upload's bytes so far
    // included; they are counted twice until it ends, which errs on the safe
    // side).
    void Measured(std::uintmax_t bytes) {
        const std::lock_guard lock(m_lock);
        m_nMeasured = Clamped(bytes);
        m_bMeasured = true;
    }
    bool IsMeasured() const {
        const std::lock_guard lock(m_lock);
        return m_bMeasured;
    }
    // The home's bytes as the account's sessions see them now.
    long long Used() const {
        const std::lock_guard lock(m_lock);
        return Sum(m_nMeasured, m_nInFlight);
    }
    // Up to `wanted` bytes that an upload may write into the home under
    // `quotaMB`: `room` gets what was left before (0 or less when full). One
    // byte past the room is granted, so that a client going past it is seen.
    long long Reserve(int quotaMB, long long wanted, long long* room) {
        const std::lock_guard lock(m_lock);
        // The last scan counts in whole MB, as every quota check does.
        const long long limit = static_cast<long long>(quotaMB) * kBytesPerMB;
        const long long base = m_nMeasured / kBytesPerMB * kBytesPerMB;
        *room = limit - Sum(base, m_nInFlight);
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
        m_nMeasured = Sum(m_nMeasured, bytes);
    }

    // The whole MB of a byte count, as an int that never wraps.
    static int Megabytes(std::uintmax_t bytes) {
        return static_cast<int>(std::min<std::uintmax_t>(bytes / kBytesPerMB, INT_MAX));
    }

private:
    static long long Clamped(std::uintmax_t bytes) {
        return static_cast<long long>(std::min<std::uintmax_t>(bytes, LLONG_MAX));
    }
    static long long Sum(long long a, long long b) { return a > LLONG_MAX - b ? LLONG_MAX : a + b; }

    mutable std::mutex m_lock;
    long long m_nMeasured = 0;
    long long m_nInFlight = 0;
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
