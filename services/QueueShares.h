#pragma once
// The room of a queue that every session's lines go through (the log files'
// queue, the main window's): the server's own items have a bound of their
// own, and each session a share of the rest, so one flooding session cannot
// take the room of all.
#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "store/Archive.h"

namespace bv {

class CQueueShares {
public:
    // A session may fill this part of the sessions' room...
    static constexpr std::size_t kShares = 8;
    // Quiet sessions' allowances together stop at this many: sessions that
    // connect and close again each bring a new one within a cycle.
    static constexpr std::size_t kQuietSessions = 1024;

    struct Limits {
        std::size_t sessions; // what all sessions' items may hold together
        std::size_t own;      // what the server's own items may hold
        // ...and one that holds less than this still gets in while the
        // others filled the room: the lines of a quiet client (a failed
        // login) survive a flood beside it, however many sessions flood.
        // What quiet sessions add is bounded by kQuietSessions of them.
        std::size_t quiet;
    };
    enum class EResult { Admitted, OwnFull, SessionFull };

    // Counts an item of `size` of `session` (0: the server) when it fits;
    // the caller holds the queue's lock.
    EResult Admit(DWORD session, std::size_t size, const Limits& limits) {
        if (session == 0) {
            if (m_own + size > limits.own)
                return EResult::OwnFull;
            m_own += size;
            return EResult::Admitted;
        }
        auto found = m_ofSession.find(session);
        const std::size_t mine = found == m_ofSession.end() ? 0 : found->second;
        const std::size_t share = std::max<std::size_t>(limits.sessions / kShares, 1);
        const bool withinShare = mine + size <= share && m_sessions + size <= limits.sessions;
        const bool quiet = mine + size <= std::min(limits.quiet, share) &&
                           m_sessions + size <= limits.sessions + limits.quiet * kQuietSessions;
        if (!withinShare && !quiet)
            return EResult::SessionFull;
        m_ofSession[session] = mine + size;
        m_sessions += size;
        return EResult::Admitted;
    }
    // The queue was emptied.
    void Clear() {
        m_own = m_sessions = 0;
        m_ofSession.clear();
    }
    // An item that needs no admission (a notice of the queue's owner).
    void AddOwn(std::size_t size) { m_own += size; }

private:
    std::size_t m_own = 0;
    std::size_t m_sessions = 0;
    std::unordered_map<DWORD, std::size_t> m_ofSession;
};

} // namespace bv
