#pragma once
// One log line in flight, from the producer that made it to the log writer
// (which writes and frees it) or to the main window (which shows and frees its
// own copy).
#include <ctime>
#include <string>

#include "resources/LogCodes.h"
#include "store/Records.h"

namespace bv {

// The categories of a line are the file-category bits of CLogConfig::Flags:
// LOG_DOWNLOAD, LOG_UPLOAD, LOG_COMMAND, LOG_REPLY and LOG_SERVER (Records.h).

class CLogItem {
public:
    int m_nCategory = 0;      // one LOG_* category bit, 0 for none
    DWORD m_dwFlags = 0;      // LIF_* bits
    DWORD m_dwObjectID = 0;   // the session's id, 0 for the server's own lines
    std::string m_strUser;    // account ID, empty when none
    std::string m_strGroup;   // group of the account, empty when none
    std::string m_strAddress; // client address in dotted form
    std::string m_strHost;    // client host name from the reverse lookup
    std::time_t m_tTime;      // when the record was made (local time when shown)
    std::string m_strText;    // the line itself, without line end
    // The session whose doing a line of the server's own (object id 0) is,
    // 0 when none: the queues count it against that session's share.
    DWORD m_dwCauseID = 0;

    CLogItem() : m_tTime(std::time(nullptr)) {}

    bool IsServerLog() const { return (m_dwFlags & LIF_SERVER) != 0; }
    bool IsGroupLog() const { return (m_dwFlags & LIF_GROUP) != 0; }
    bool IsUserLog() const { return (m_dwFlags & LIF_USER) != 0; }
    bool IsAllLogs() const { return (m_dwFlags & LIF_ALL) != 0; }
    bool IsRawLine() const { return (m_dwFlags & LIF_RAWTEXT) != 0; }
    bool IsErrorLine() const { return (m_dwFlags & LIF_ERROR) != 0; }
    bool HasCategory(DWORD mask) const { return (static_cast<DWORD>(m_nCategory) & mask) != 0; }
    // The session the line counts against; 0 for the server's own.
    DWORD SessionOf() const { return m_dwObjectID != 0 ? m_dwObjectID : m_dwCauseID; }
};

} // namespace bv
