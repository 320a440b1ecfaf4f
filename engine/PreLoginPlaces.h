#pragma once
// The places of sessions that have not logged in yet: a few per client
// address and a bounded number in all, so connections that never send a line
// cannot take every descriptor and thread the server has.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace bv {

// How long a session may take to log in, whatever IdleTimeOut says: a
// connection that never logs in ends by itself.
inline constexpr int kLoginDeadlineSeconds = 300;
// Sessions not yet logged in from one address: room for the clients behind
// one gateway that connect at once, far below the descriptors in all.
inline constexpr int kPreLoginPerAddress = 64;
// Sessions not yet logged in, in all: a quarter of the descriptors the
// process may hold (each holds two), never more than this.
inline constexpr int kPreLoginTotalMost = 1024;
inline constexpr int kPreLoginTotalLeast = 8;

class CPreLoginPlaces;

// One session's place while it has not logged in; given back at the login or
// when the session ends, whichever comes first.
class CPreLoginPlace {
public:
    CPreLoginPlace() = default;
    CPreLoginPlace(std::shared_ptr<CPreLoginPlaces> places, std::string ip)
        : m_places(std::move(places)), m_ip(std::move(ip)) {}
    ~CPreLoginPlace() { GiveBack(); }
    CPreLoginPlace(CPreLoginPlace&&) noexcept = default;
    CPreLoginPlace& operator=(CPreLoginPlace&& other) noexcept;
    CPreLoginPlace(const CPreLoginPlace&) = delete;
    CPreLoginPlace& operator=(const CPreLoginPlace&) = delete;

    void GiveBack();

private:
    std::shared_ptr<CPreLoginPlaces> m_places;
    std::string m_ip;
};

class CPreLoginPlaces : public std::enable_shared_from_this<CPreLoginPlaces> {
public:
    // `perAddress` and `total` of 0 or less take the defaults (the total from
    // the process's descriptor limit).
    CPreLoginPlaces(int perAddress, int total);

    struct Taken {
        CPreLoginPlace Place;
        bool Granted = false;
        // Refused, and the first refusal of this address within a minute:
        // the caller logs it.
        bool Report = false;
    };
    Taken Take(const std::string& ip);
    void GiveBack(const std::string& ip);

    int PerAddress() const { return m_nPerAddress; }
    int Total() const { return m_nTotal; }
    int Held() const;

private:
    using Clock = std::chrono::steady_clock;
    bool ReportRefusal(const std::string& ip, Clock::time_point now);

    const int m_nPerAddress;
    const int m_nTotal;
    // Guards the counts and the refusals' report times.
    mutable std::mutex m_lock;
    std::unordered_map<std::string, int> m_held;
    int m_nHeld = 0;
    std::unordered_map<std::string, Clock::time_point> m_reported;
};

} // namespace bv
