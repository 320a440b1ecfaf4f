/*
 * Turns a failed system call into a log line and a security event. ReportOSCallError resolves the
 * errno, then builds the line from a string-table header, the kind's name and the system's text.
 * LogAndPost sends that line to the log writer, when one is set, and to the poster. A non-empty
 * detail follows as a second line and event. The poster is shared state guarded by one mutex.
 */
#include "services/OSCallError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/LogItem.h"
#include "services/WriteLogManager.h"

namespace bv {
namespace {

// Guards the poster, which the GUI thread sets and any thread uses.
std::mutex g_posterLock;
SecurityEventPoster g_poster;

// Kind 1 gives the first name and 11 the last; 0, negatives and anything above 11 give "unknown".
const char* KindName(int kind) {
    static const char* const kNames[] = {
        "ECODE_SHELL_EXEC",  "ECODE_CFILE_OPEN",    "ECODE_CFILE_EXCEPTION", "ECODE_FILE_DELETE",
        "ECODE_MOVE_REN",    "ECODE_FOLDER_CREATE", "ECODE_FOLDER_DELETE",   "ECODE_CREATE_FILE",
        "ECODE_LOADLIBRARY", "ECODE_SOCKET",        "ECODE_FOLDER_NOTFOUND",
    };
    return kind >= 1 && kind <= 11 ? kNames[kind - 1] : "unknown";
}

// Fills the two numbers into a header text; the text comes from a language
// pack, so it is not trusted as a printf format.
std::string FillNumbers(std::string text, std::initializer_list<long> numbers) {
    // Each number fills the next "%ld" from the left, so {2, 13} turns "kind %ld, code %ld" into
    // "kind 2, code 13"; spare numbers are dropped and spare placeholders stay.
    for (long number : numbers) {
        std::size_t at = text.find("%ld");
        if (at == std::string::npos)
            break;
        text.replace(at, 3, std::to_string(number));
    }
    return text;
}

std::string SystemText(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string result = text ? text : "";
    // A code the system has no text for yields "", so the line gets no bracketed part.
    if (result.rfind("Unknown error", 0) == 0)
        return {};
    return result;
}

void LogAndPost(const std::string& line) {
    if (CWriteLogManager* writer = g_pWriteLogManager.load())
        writer->AddLog(0, LIF_SERVER | LIF_RAWTEXT | LIF_ERROR, LOG_SERVER, "", "", "", "", line);
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = SEID_SERVER_SYSTEM_ERROR;
    notice->UserID = line;
    const std::string none(1, '-');
    notice->GroupName = notice->MemberID = notice->IPAddress = notice->HostName = none;
    PostSecurityEvent(std::move(notice));
}

} // namespace

std::string OSCallErrorLine(int kind, int code, const std::string& systemText) {
    std::string header = kind == 0
                             ? FillNumbers(res::LoadString(ids::kHeaderNoKind), {code})
                             : FillNumbers(res::LoadString(ids::kHeaderWithKind), {kind, code});
    std::string line = std::string(KindName(kind)) + ":" + header;
    if (!systemText.empty()) {
        std::string text;
        // CR and LF are dropped so the system text cannot split one log line into two.
        for (char c : systemText)
            if (c != '\r' && c != '\n')
                text += c;
        line += "[" + text + "]";
    }
    return line;
}

void ReportOSCallError(int kind, int code, const std::string& detail) {
    // errno is read first, before any later call here can overwrite it.
    if (code == 0)
        code = errno;
    if (code == 0)
        return;
    LogAndPost(OSCallErrorLine(kind, code, SystemText(code)));
    if (!detail.empty())
        LogAndPost(detail);
}

void SetSecurityEventPoster(SecurityEventPoster poster) {
    std::scoped_lock lock(g_posterLock);
    g_poster = std::move(poster);
}

void PostSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    std::scoped_lock lock(g_posterLock);
    // The poster runs while the lock is held, so it must not call SetSecurityEventPoster or
    // PostSecurityEvent itself.
    if (g_poster && notice)
        g_poster(std::move(notice));
}

} // namespace bv
