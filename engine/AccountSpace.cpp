/*
 * Keeps one count of the bytes in an account's home, shared by all the sessions that use one
 * space. The count is the last scan, plus the bytes of uploads that ended since that scan, plus
 * the bytes that running uploads have reserved, and the space's mutex guards all of it. An upload
 * reserves bytes with Reserve or ReserveWhole, then calls Release for what it did not write or
 * Settle for what it wrote. CAccountSpaces gives one space per key, and MeasuredFolder rescans
 * that space.
 */
#include "engine/AccountSpace.h"

#include <algorithm>
#include <climits>

#include "engine/Rights.h"

namespace bv {
namespace {

long long Clamped(std::uintmax_t bytes) {
    return static_cast<long long>(std::min<std::uintmax_t>(bytes, LLONG_MAX));
}

// a + b for counts that never go below 0, stopping at the largest count.
long long SaturatingSum(long long a, long long b) {
    return a > LLONG_MAX - b ? LLONG_MAX : a + b;
}

} // namespace

// Grants at most one byte past the room, and a single byte when the room is 0 or less: wanted 100
// with room 10 gives 11, and with room -5 it gives 1.
long long UpToOnePast(long long wanted, long long room) {
    return std::min(wanted, std::max(room, 0LL) + 1);
}

unsigned long long CAccountSpace::BeginMeasure() const {
    const std::lock_guard lock(m_lock);
    return m_nSettleCount;
}

void CAccountSpace::Measured(std::uintmax_t bytes, unsigned long long begun) {
    const std::lock_guard lock(m_lock);
    // After the first scan, a new scan is kept only if no upload settled since BeginMeasure and
    // none is running now; otherwise the old scan plus the settled bytes stays in force.
    if (m_bMeasured && (begun != m_nSettleCount || m_nInFlight > 0))
        return;
    m_nScanned = Clamped(bytes);
    // The new scan already holds the settled uploads, so they are zeroed to avoid counting them
    // twice.
    m_nSettledBytes = 0;
    m_bMeasured = true;
}

bool CAccountSpace::IsMeasured() const {
    const std::lock_guard lock(m_lock);
    return m_bMeasured;
}

long long CAccountSpace::Used() const {
    const std::lock_guard lock(m_lock);
    return UsedLocked();
}

long long CAccountSpace::Reserve(int quotaMB, long long wanted, long long* room) {
    const std::lock_guard lock(m_lock);
    *room = static_cast<long long>(quotaMB) * kBytesPerMB - UsedLocked();
    const long long granted = UpToOnePast(wanted, *room);
    m_nInFlight = SaturatingSum(m_nInFlight, granted);
    return granted;
}

bool CAccountSpace::ReserveWhole(int quotaMB, long long bytes) {
    const std::lock_guard lock(m_lock);
    // All or nothing: when the bytes exceed the room, nothing is reserved.
    if (bytes > static_cast<long long>(quotaMB) * kBytesPerMB - UsedLocked())
        return false;
    m_nInFlight = SaturatingSum(m_nInFlight, bytes);
    return true;
}

void CAccountSpace::Release(long long bytes) {
    const std::lock_guard lock(m_lock);
    m_nInFlight = std::max(m_nInFlight - bytes, 0LL);
}

void CAccountSpace::Settle(long long bytes) {
    const std::lock_guard lock(m_lock);
    m_nInFlight = std::max(m_nInFlight - bytes, 0LL);
    m_nSettledBytes = SaturatingSum(m_nSettledBytes, bytes);
    // Raising this count is what makes Measured drop a scan that began before this upload ended.
    ++m_nSettleCount;
}

void CAccountSpace::Removed(long long bytes) {
    const std::lock_guard lock(m_lock);
    // Lowers only the scanned part, never below 0; in-flight and settled bytes are left alone.
    m_nScanned = std::max(m_nScanned - bytes, 0LL);
}

int CAccountSpace::Megabytes(std::uintmax_t bytes) {
    return static_cast<int>(
        std::min<std::uintmax_t>(bytes / static_cast<std::uintmax_t>(kBytesPerMB), INT_MAX));
}

long long CAccountSpace::UsedLocked() const {
    return SaturatingSum(SaturatingSum(m_nScanned, m_nSettledBytes), m_nInFlight);
}

std::shared_ptr<CAccountSpace> CAccountSpaces::Of(const std::string& key) {
    const std::lock_guard lock(m_lock);
    auto& space = m_spaces[key];
    if (!space)
        space = std::make_shared<CAccountSpace>();
    return space;
}

std::shared_ptr<CAccountSpace> CAccountSpaces::MeasuredFolder(const std::string& folder) {
    auto space = Of(folder);
    // Read without the lock: the scan is disk work.
    const unsigned long long begun = space->BeginMeasure();
    space->Measured(GetFolderSizeBytes(folder), begun);
    return space;
}

} // namespace bv
