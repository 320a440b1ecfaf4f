#pragma once
// The one way the engine tells the windows about itself. Every call returns at
// once: the GUI's implementation posts an event that owns its payload, tests
// record the calls. Calls come from the acceptor thread, session threads and
// whichever thread closes a session.
#include <memory>
#include <string>

#include "engine/EngineServices.h"
#include "resources/LogCodes.h"
#include "store/SecureEvents.h"

namespace bv {

// Session notices (codes of the server notification).
inline constexpr DWORD NOTIFY_SESSION_ADDED = 0x8001;
inline constexpr DWORD NOTIFY_SESSION_UPDATED = 0x8002;
inline constexpr DWORD NOTIFY_SESSION_REMOVED = 0x8004;
inline constexpr DWORD NOTIFY_SESSION_MODE = 0x8008;

class IEngineSink {
public:
    virtual ~IEngineSink() = default;

    // NOTIFY_SESSION_* for one session.
    virtual void SessionNotify(DWORD code, DWORD sessionId) = 0;
    // A security event; the receiver owns the notice.
    virtual void SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) = 0;
    // The session window attached to that session shows its state again
    // (part 0 everything, part 1 the path and transfer).
    virtual void SessionWindowRefresh(DWORD sessionId, int part) = 0;
    // A copy of a log line for the session window attached to that session.
    virtual void SessionWindowLog(DWORD sessionId, const EngineLogLine& line) = 0;
    // The session window attached to that session closes.
    virtual void SessionWindowClose(DWORD sessionId) = 0;
    // The open log window of that group closes.
    virtual void GroupLogWindowClose(const std::string& groupName) = 0;
    // The service was stopped and the last session has gone: the program exits.
    virtual void ExitCommand() = 0;
    // A failed system call (kind ECODE_*, errno, detail such as a path).
    virtual void ReportOSCallError(int kind, int code, const std::string& detail) = 0;
};

} // namespace bv
