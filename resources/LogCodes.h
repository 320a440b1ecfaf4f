#pragma once
// The codes every log line carries: where it goes (LIF_*) and, for a failed
// system call, which kind of call failed (ECODE_*). They sit below the engine
// and the services alike, so the engine can name them without linking the log
// writer.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace bv {

// Where a line must go. A line is meant for a target when the target's own bit
// or LIF_ALL is set.
inline constexpr std::uint32_t LIF_SERVER = 0x1;
inline constexpr std::uint32_t LIF_GROUP = 0x2;
inline constexpr std::uint32_t LIF_USER = 0x4;
inline constexpr std::uint32_t LIF_ALL = 0x8;
// The text alone, without columns and whatever the target's category settings.
inline constexpr std::uint32_t LIF_RAWTEXT = 0x10;
// With LIF_RAWTEXT: written with the prefix "Error : ".
inline constexpr std::uint32_t LIF_ERROR = 0x20;
// The text is the server's own (a string-table text filled with the server's
// own values): its line breaks stay line breaks in the files. Without it every
// control character is escaped, since the text may hold what a client sent.
inline constexpr std::uint32_t LIF_OWNTEXT = 0x40;

// What a line the server writes may carry of a client's text (a path, a
// typed account name), in bytes.
inline constexpr std::size_t kClientTextInServerLine = 256;

// The session on whose behalf this thread works, 0 for none: a line the
// server writes as its own meanwhile (a failed call on a client's path, a
// session's closing) is that session's doing and counts against its share
// of the log queues.
inline thread_local std::uint32_t t_lineCause = 0;

inline std::uint32_t LineCause() {
    return t_lineCause;
}

// Sets the line cause for a scope.
class CLineCauseScope {
public:
    explicit CLineCauseScope(std::uint32_t sessionID)
        : m_previous(std::exchange(t_lineCause, sessionID)) {}
    ~CLineCauseScope() { t_lineCause = m_previous; }
    CLineCauseScope(const CLineCauseScope&) = delete;
    CLineCauseScope& operator=(const CLineCauseScope&) = delete;

private:
    std::uint32_t m_previous;
};

// Kinds of failed system calls; any other value is reported as "unknown".
inline constexpr int ECODE_SHELL_EXEC = 1;
inline constexpr int ECODE_CFILE_OPEN = 2;
inline constexpr int ECODE_CFILE_EXCEPTION = 3;
inline constexpr int ECODE_FILE_DELETE = 4;
inline constexpr int ECODE_MOVE_REN = 5;
inline constexpr int ECODE_FOLDER_CREATE = 6;
inline constexpr int ECODE_FOLDER_DELETE = 7;
inline constexpr int ECODE_CREATE_FILE = 8;
inline constexpr int ECODE_LOADLIBRARY = 9;
inline constexpr int ECODE_SOCKET = 10;
inline constexpr int ECODE_FOLDER_NOTFOUND = 11;

} // namespace bv
