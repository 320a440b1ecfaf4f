/*
 * Counts sessions that have not logged in yet, per client address and in all, and refuses a new
 * one past either limit. Take checks both counts under one mutex and, on success, returns a
 * CPreLoginPlace that holds a shared pointer to the pool and the address. That place gives its
 * slot back once: on GiveBack, when another is move-assigned over it, or when it is destroyed.
 * Take calls shared_from_this, so the pool must be owned by a shared_ptr.
 */
#include "engine/PreLoginPlaces.h"

#include <sys/resource.h>

#include <algorithm>

namespace bv {
namespace {

constexpr auto kReportGap = std::chrono::minutes(1);
// Addresses whose last refusal is remembered, for the once-a-minute report;
// past this the ones older than a minute are forgotten, and past twice this
// all are (a report too many is no harm; memory without end is).
constexpr std::size_t kReportedMost = 4096;
constexpr int kDescriptorsPerPlace = 4;

// The soft limit on open descriptors, divided by four and clamped to 8..1024; a limit of 100 gives
// 25 places.
int DefaultTotal() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kPreLoginTotalMost;
    const auto share = static_cast<long long>(limit.rlim_cur) / kDescriptorsPerPlace;
    return static_cast<int>(std::clamp<long long>(share, kPreLoginTotalLeast, kPreLoginTotalMost));
}

} // namespace

CPreLoginPlace& CPreLoginPlace::operator=(CPreLoginPlace&& other) noexcept {
    if (this != &other) {
        // This place's own slot goes back first, or it would never be counted down.
        GiveBack();
        m_places = std::move(other.m_places);
        m_ip = std::move(other.m_ip);
    }
    return *this;
}

void CPreLoginPlace::GiveBack() {
    // Nulling the pointer makes a second call do nothing, so an explicit GiveBack followed by the
    // destructor counts down once.
    if (auto places = std::exchange(m_places, nullptr))
        places->GiveBack(m_ip);
}

CPreLoginPlaces::CPreLoginPlaces(int perAddress, int total)
    : m_nPerAddress(perAddress > 0 ? perAddress : kPreLoginPerAddress),
      m_nTotal(total > 0 ? total : DefaultTotal()) {}

CPreLoginPlaces::Taken CPreLoginPlaces::Take(const std::string& ip) {
    Taken taken;
    std::lock_guard lock(m_lock);
    const auto found = m_held.find(ip);
    const int ofAddress = found == m_held.end() ? 0 : found->second;
    if (m_nHeld >= m_nTotal || ofAddress >= m_nPerAddress) {
        taken.Report = ReportRefusal(ip, Clock::now());
        return taken;
    }
    ++m_held[ip];
    ++m_nHeld;
    taken.Granted = true;
    taken.Place = CPreLoginPlace(shared_from_this(), ip);
    return taken;
}

void CPreLoginPlaces::GiveBack(const std::string& ip) {
    std::lock_guard lock(m_lock);
    const auto found = m_held.find(ip);
    if (found == m_held.end())
        return;
    if (--found->second <= 0)
        m_held.erase(found);
    --m_nHeld;
}

int CPreLoginPlaces::Held() const {
    std::lock_guard lock(m_lock);
    return m_nHeld;
}

// Runs under m_lock, which Take already holds.
bool CPreLoginPlaces::ReportRefusal(const std::string& ip, Clock::time_point now) {
    if (m_reported.size() >= kReportedMost) {
        std::erase_if(m_reported,
                      [now](const auto& entry) { return now - entry.second >= kReportGap; });
        if (m_reported.size() >= 2 * kReportedMost)
            m_reported.clear();
    }
    const auto [entry, added] = m_reported.try_emplace(ip, now);
    if (added)
        return true;
    // A refusal at 0:00 is reported, one at 0:30 is not, and one at 1:05 is reported and
    // restamped.
    if (now - entry->second < kReportGap)
        return false;
    entry->second = now;
    return true;
}

} // namespace bv
