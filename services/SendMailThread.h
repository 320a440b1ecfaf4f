#pragma once
// The mail report: a service thread that collects one line for every session
// that closed and, once per interval, mails the server's state (and those
// lines, as an attached file) to the administrator.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/OSCallError.h"
#include "services/ServiceThread.h"
#include "services/TimedLock.h"

namespace bv {

class CMailConfig;

// Log routing of the report's lines: server, raw text, and error for a failure.
inline constexpr std::uint32_t kMailLogFlags = 0x11;
inline constexpr std::uint32_t kMailLogErrorFlags = 0x31;

// What the report reads of the running server, taken once per report.
struct CMailReportFacts {
    std::uint64_t TotalConnections = 0;
    std::uint64_t TotalUploads = 0;
    std::uint64_t TotalDownloads = 0;
    long OnlineSessions = 0;
    std::time_t ServerStart = 0;
    std::string BoundHomeIP; // empty: every address
    int BoundPort = 0;
    std::string SocketDescription;
    long MaxSockets = 0;
};

// Implemented by the application, which knows the engine and the accounts.
// Called on the mail thread; no member may wait on the GUI thread.
class IMailReportSource {
public:
    virtual ~IMailReportSource() = default;
    virtual CMailReportFacts GetReportFacts() = 0;
    // The folders of every group and account whose file systems the report
    // lists: home folders, login-message files, log folders and folder rules.
    virtual std::vector<std::string> GetAccountPaths() = 0;
    // The address the server listens on is gone: the main window clears the
    // configured address and listens again on every address. Must not block.
    virtual void RestartListeningOnAnyAddress() = 0;
};

// A log line: routing flags and text (object id 0, category server, no user).
using MailLogFunction = std::function<void(std::uint32_t flags, const std::string& text)>;
// A failed system call: kind, errno and the file name.
using MailOSErrorFunction = std::function<void(int kind, int error, const std::string& name)>;

class CSendMailThread : public CServiceThread {
public:
    CSendMailThread();
    ~CSendMailThread() override;

    // Set before Start; each may be left empty.
    void SetLogFunction(MailLogFunction log) { m_log = std::move(log); }
    void SetOSErrorFunction(MailOSErrorFunction report) { m_reportOSError = std::move(report); }
    void SetSource(IMailReportSource* source) { m_source = source; }
    // The longest wait for the SMTP server at any step of the dialogue.
    void SetExchangeTimeout(std::chrono::milliseconds timeout) { m_exchangeTimeout = timeout; }

    // What the report lines of one report may hold, in bytes; a line past it
    // is left out and counted in the report.
    static constexpr std::size_t kReportLinesLimit = 1u << 20;
    // What one line may hold; the rest is cut.
    static constexpr std::size_t kReportLineLimit = 1024;

    // From the session-closed handler, on the client thread.
    void AddReportLine(std::string line);
    // Builds and sends one report stamped with the given time (now when 0).
    void SendReport(std::time_t reportTime = 0);

    // The wait between reports for these settings.
    static std::chrono::milliseconds ReportInterval(const CMailConfig& mail);
    // The summary part of the report, as it goes into the text and the file.
    std::string BuildReportText(std::time_t reportTime, const CMailReportFacts& facts,
                                const std::vector<std::string>& localAddresses);
    std::string GetDriveUsageText();
    std::size_t GetReportLineCount();

protected:
    void RunCycle() override;

private:
    // Writes every collected line with CR LF and, when `clear` is set, empties
    // the list; false when the lock was not obtained or the write failed.
    bool WriteReportLines(int fd, bool clear);
    void ClearReportLines();
    // Under the lines' lock: empties the list and its counts.
    void ForgetReportLinesLocked();
    // Brings the listening address up to date, as the main window's check does,
    // and the report's facts with it; returns the local addresses.
    std::vector<std::string> CheckLocalAddresses(CMailReportFacts& facts);
    void Log(std::uint32_t flags, const std::string& text);

    MailLogFunction m_log;
    MailOSErrorFunction m_reportOSError;
    IMailReportSource* m_source = nullptr;
    std::chrono::milliseconds m_exchangeTimeout;

    // Guards the report lines; producers try twice for 300 ms and then drop
    // their line.
    CTimedLock m_linesLock;
    std::vector<std::string> m_reportLines;
    std::size_t m_reportBytes = 0;
    // Lines left out since the last report, past the bound below.
    std::uint64_t m_linesLeftOut = 0;
};

// The mail report thread while it runs; atomic, since producers on other
// threads read it while the GUI thread sets it.
extern std::atomic<CSendMailThread*> g_pSendMailThread;

} // namespace bv
