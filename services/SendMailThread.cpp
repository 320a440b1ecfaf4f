/*
 * Runs the periodic mail report on a service thread. Client threads hand in one line per closed
 * session through AddReportLine; the lines are kept under a timed lock and capped in size. Each
 * cycle, RunCycle either sends a report or discards the lines, then recomputes the period.
 * SendReport checks the settings, gathers the server's facts and builds a multipart mail. In
 * attach mode it writes the summary and the lines into a private temporary file sent as Base64. It
 * then talks to the SMTP server, logs the outcome and always deletes the file.
 */
#include "services/SendMailThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/HostFacts.h"
#include "services/MimeMessage.h"
#include "services/SmtpSession.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

namespace bv {

std::atomic<CSendMailThread*> g_pSendMailThread{nullptr};

namespace {

using namespace std::chrono_literals;

// Five minutes, used when reports are off or the configured minutes are out of range.
constexpr std::chrono::milliseconds kDefaultInterval = 300000ms;
// The configured interval is accepted only from 5 to 300 minutes, both ends included.
constexpr int kMinSendMinutes = 5;
constexpr int kMaxSendMinutes = 300;
// The system may still be changing its addresses when a report begins.
constexpr std::chrono::milliseconds kAddressSettleTime = 300ms;
// A producer's two tries for the lines lock before it drops its line.
constexpr std::chrono::milliseconds kLockTry = 300ms;
// Owner read and write only.
constexpr mode_t kReportFileMode = 0600;
constexpr const char* kSeparator = "---------------------------------\r\n";
constexpr const char* kAttachedBanner = "-----  Report file attached -----\r\n";
constexpr const char* kLogTimeFormat = "%Y-%m-%d(%H:%M:%S)";
constexpr const char* kReportTimeFormat = "%Y/%m/%d(%H/%M/%S)";

// Fills each "%s" of a table text in turn; a text from a language pack can
// never make the formatting read what is not there.
std::string FillText(const std::string& format, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (value != values.end())
                out += *value++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The result is cut at 1023 bytes; snprintf always terminates the buffer.
template <typename... Args> std::string Format(const char* format, Args... args) {
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Up to two tries of 300 ms each, so a caller waits at most about 600 ms.
bool TryLock(CTimedLock& lock) {
    return lock.try_lock_for(kLockTry) || lock.try_lock_for(kLockTry);
}

// The attached report file, in a folder of its own that no one else can read.
class CReportFile {
public:
    // Creates "BVFS<time>.TXT" exclusively; on failure errno is kept in Error().
    bool Create(std::time_t reportTime) {
        // A temporary folder that cannot be found is reported as the error_code's value, and an
        // empty path as ENOENT.
        std::error_code noFolder;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(noFolder);
        // Without a temporary folder there is no file name: never the working folder.
        if (noFolder || temporary.empty()) {
            m_error = noFolder ? noFolder.value() : ENOENT;
            m_path.clear();
            return false;
        }
        std::string pattern = (temporary / "brevaned-report.XXXXXX").string();
        // mkdtemp replaces the X's and creates the folder accessible to its owner only. On failure
        // the pattern is kept as the path, so the error report can name it.
        if (!::mkdtemp(pattern.data())) {
            m_error = errno;
            m_path = pattern;
            return false;
        }
        m_folder = pattern;
        // The name is "BVFS", 14 digits of the local report time and ".TXT".
        m_path = m_folder + "/BVFS" + FormatLocalTime(reportTime, "%Y%m%d%H%M%S") + ".TXT";
        // O_EXCL and O_NOFOLLOW make the open fail if the name exists or is a symbolic link, so no
        // existing file is written.
        m_fd.reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kReportFileMode));
        // The empty folder is removed and forgotten, so Exists() is false and Delete() does
        // nothing; the path stays for the error report.
        if (!m_fd.valid()) {
            m_error = errno;
            ::rmdir(m_folder.c_str());
            m_folder.clear();
            return false;
        }
        return true;
    }
    // Continues after partial writes and after EINTR; any other error or a zero-byte write returns
    // false.
    bool Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t wrote = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }
    void Close() { m_fd.reset(); }
    int Fd() const { return m_fd.get(); }
    const std::string& Path() const { return m_path; }
    int Error() const { return m_error; }
    bool Exists() const { return !m_folder.empty(); }
    // Deletes the file and its folder; the errno of a failed deletion, else 0.
    int Delete() {
        m_fd.reset();
        if (m_folder.empty())
            return 0;
        int error = 0;
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            error = errno;
        ::rmdir(m_folder.c_str());
        m_folder.clear();
        return error;
    }

private:
    UniqueFd m_fd;
    std::string m_folder;
    std::string m_path;
    int m_error = 0;
};

} // namespace

// The first period comes from the settings at construction; RunCycle recomputes it after every
// cycle.
CSendMailThread::CSendMailThread()
    : CServiceThread(ReportInterval(CurrentSettings()->Server.Mail)),
      m_exchangeTimeout(kDefaultSmtpTimeout) {}

CSendMailThread::~CSendMailThread() {
    Stop();
}

// With reports on, SendTime 10 gives 10 minutes; 4 or 301 fall back to the default.
std::chrono::milliseconds CSendMailThread::ReportInterval(const CMailConfig& mail) {
    if (mail.IsUse && mail.SendTime >= kMinSendMinutes && mail.SendTime <= kMaxSendMinutes)
        return std::chrono::minutes(mail.SendTime);
    return kDefaultInterval;
}

void CSendMailThread::RunCycle() {
    // Sessions add no line while reports are off; the lines gathered before
    // the switch-off go here, not out with the first report once they are on.
    if (CurrentSettings()->Server.Mail.IsUse)
        SendReport();
    else
        ClearReportLines();
    // Recomputed after each cycle, so a changed interval takes effect with the next wait.
    SetPeriod(ReportInterval(CurrentSettings()->Server.Mail));
}

void CSendMailThread::Log(std::uint32_t flags, const std::string& text) {
    if (m_log)
        m_log(flags, text);
}

// ---- report lines

void CSendMailThread::AddReportLine(std::string line) {
    if (!CurrentSettings()->Server.Mail.IsUse) {
        ClearReportLines();
        return;
    }
    // The line is cut before taking the lock, so the lock is held only for the bookkeeping.
    if (line.size() > kReportLineLimit)
        line.resize(CutUtf8(line, kReportLineLimit).size());
    if (!TryLock(m_linesLock))
        return; // dropped, as every service drops an item it cannot queue
    // The whole line is left out when it would pass the limit. With 1048000 bytes held, a
    // 1000-byte line exceeds 1048576 and only raises the count. The CR LF added on writing is not
    // counted.
    if (m_reportBytes + line.size() > kReportLinesLimit) {
        ++m_linesLeftOut;
    } else {
        m_reportBytes += line.size();
        m_reportLines.push_back(std::move(line));
    }
    m_linesLock.unlock();
}

bool CSendMailThread::WriteReportLines(int fd, bool clear) {
    if (!TryLock(m_linesLock))
        return false;
    std::string text;
    for (const std::string& line : m_reportLines)
        text += line + "\r\n";
    // Only the first "%llu" of the notice receives the count.
    if (m_linesLeftOut > 0) {
        // The text may come from a language pack: not used as a format.
        std::string leftOut = res::LoadString(ids::kReportLinesLeftOut);
        if (const std::size_t at = leftOut.find("%llu"); at != std::string::npos)
            leftOut.replace(at, 4, std::to_string(m_linesLeftOut));
        text += leftOut + "\r\n";
    }
    // The whole text is built first, then written in a loop that retries EINTR and stops at the
    // first other failure.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    // Lines a full disk refused stay for the next report.
    const bool written = done == text.size();
    if (written && clear)
        ForgetReportLinesLocked();
    m_linesLock.unlock();
    return written;
}

void CSendMailThread::ForgetReportLinesLocked() {
    // Swapped out, so the memory of a full list goes too.
    std::vector<std::string>().swap(m_reportLines);
    m_reportBytes = 0;
    m_linesLeftOut = 0;
}

void CSendMailThread::ClearReportLines() {
    if (!TryLock(m_linesLock))
        return;
    ForgetReportLinesLocked();
    m_linesLock.unlock();
}

std::size_t CSendMailThread::GetReportLineCount() {
    // This waits for the lock without a time limit, unlike the producers.
    std::scoped_lock lock(m_linesLock);
    return m_reportLines.size();
}

// ---- the report

std::string CSendMailThread::GetDriveUsageText() {
    // The log folder comes first, followed by every path the source reports.
    std::vector<std::string> paths{CurrentSettings()->Server.Log.PathName};
    if (m_source) {
        std::vector<std::string> more = m_source->GetAccountPaths();
        paths.insert(paths.end(), more.begin(), more.end());
    }
    return GetFileSystemUsageText(paths, m_reportOSError);
}

std::vector<std::string> CSendMailThread::CheckLocalAddresses(CMailReportFacts& facts) {
    std::vector<std::string> addresses;
    GetLocalIPList(addresses);
    // A server kept to this host by a loopback address must not be opened to
    // every network.
    if (!facts.BoundHomeIP.empty() && !IsStillLocalIP(facts.BoundHomeIP, addresses) && m_source) {
        m_source->RestartListeningOnAnyAddress();
        // The restart is not waited for, but it listens on every address: the
        // report must not name the address that is gone.
        facts.BoundHomeIP.clear();
    }
    return addresses;
}

std::string CSendMailThread::BuildReportText(std::time_t reportTime, const CMailReportFacts& facts,
                                             const std::vector<std::string>& localAddresses) {
    auto settings = CurrentSettings();
    const CServerConfig& config = settings->Server;
    std::string text = kSeparator;
    text += Format("Server Start Winsocket=%.1f(%s), Max sockets=%ld\r\n", config.WinsockVersion,
                   facts.SocketDescription.c_str(), facts.MaxSockets);
    text += "Start time = " + FormatLocalTime(facts.ServerStart, kReportTimeFormat) +
            ", This time = " + FormatLocalTime(reportTime, kReportTimeFormat) + "\r\n";
    if (facts.BoundHomeIP.empty())
        text += Format("Home IP = Any address, Port = %ld\r\n", static_cast<long>(facts.BoundPort));
    else
        text += Format("Home IP = %s, Port = %ld\r\n", facts.BoundHomeIP.c_str(),
                       static_cast<long>(facts.BoundPort));
    text += config.MaxConnectUser > 0
                ? Format("Max connect = %ld", static_cast<long>(config.MaxConnectUser))
                : std::string("Max connect = *");
    text += config.SendSpeed > 0
                ? Format(", Max speed = %ld KB\r\n", static_cast<long>(config.SendSpeed))
                : std::string(", Max speed = * KB\r\n");
    text += Format("Total access user count = %llu, Now on line user = %ld\r\n",
                   static_cast<unsigned long long>(facts.TotalConnections), facts.OnlineSessions);
    text += "Drive(s) Free/Total\r\n";
    text += GetDriveUsageText();
    if (!localAddresses.empty()) {
        text += "Home IP Numbers = ";
        // Counts down from the end, so the addresses appear last to first, separated by ", ", with
        // no line end after the last.
        for (std::size_t i = localAddresses.size(); i-- > 0;) {
            text += localAddresses[i];
            if (i > 0)
                text += ", ";
        }
    }
    // The passive line appears only when both the passive flag and the port-range flag are set.
    if (config.IsServerFlag(SF_PASSIVE) && config.IsServerFlag(SF_PASV_PORT_RANGE))
        text += Format("\r\nPassive IP: %s, Port range: %ld - %ld",
                       config.PasvPortRange.IP.empty() ? "(none)" : config.PasvPortRange.IP.c_str(),
                       static_cast<long>(config.PasvPortRange.Start),
                       static_cast<long>(config.PasvPortRange.End));
    return text;
}

void CSendMailThread::SendReport(std::time_t reportTime) {
    // A copy of the settings, so a change made during the send does not alter this report halfway.
    const CMailConfig mail = CurrentSettings()->Server.Mail;
    if (!mail.IsUse)
        return;
    // The settings are checked in this order: server, receiver, sender; only the first missing one
    // is logged.
    if (mail.Domain.empty()) {
        Log(kMailLogErrorFlags, res::LoadString(ids::kMailFailServer));
        return;
    }
    if (mail.Receiver.empty()) {
        Log(kMailLogErrorFlags, res::LoadString(ids::kMailFailReceiver));
        return;
    }
    if (mail.Sender.empty()) {
        Log(kMailLogErrorFlags, res::LoadString(ids::kMailFailSender));
        return;
    }

    // A stop requested during the settle wait ends the report before anything is built.
    if (WaitForStop(kAddressSettleTime))
        return;
    CMailReportFacts facts = m_source ? m_source->GetReportFacts() : CMailReportFacts{};
    std::vector<std::string> addresses = CheckLocalAddresses(facts);

    CSmtpSession smtp(nullptr, 25);
    smtp.SetServer(mail.Domain.c_str(), mail.Port);
    smtp.SetTimeout(m_exchangeTimeout);
    smtp.SetStopCheck([this] { return StopRequested(); });
    if (mail.IsAuthenticate == 1)
        smtp.SetAuth(mail.ID, mail.Passwd);
    // The same time stamps the boundary, the subject, the file name and the log lines.
    if (reportTime == 0)
        reportTime = std::time(nullptr);
    CMultipartMail message(reportTime);
    const std::string product = res::LoadString(ids::kProductName);
    message.m_strSenderName = product;
    message.m_strSenderAddress = mail.Sender;
    message.AddRecipient(mail.Receiver, "");
    message.m_strSubject = product + FormatLocalTime(reportTime, " - Report %Y/%m/%d(%H/%M/%S)");
    // The quoted-printable setting maps to the Q method, the 8-bit setting to SUBJECT_AS_IS, and
    // any other value to Base64.
    message.EncodeSubject(0, mail.SubEncodeType == MAIL_SUBJECT_QUOTED_PRINTABLE
                                 ? SUBJECT_QUOTED_PRINTABLE
                             : mail.SubEncodeType == MAIL_SUBJECT_8BIT ? SUBJECT_AS_IS
                                                                       : SUBJECT_BASE64);

    std::string text = BuildReportText(reportTime, facts, addresses);
    if (StopRequested())
        return;

    CReportFile file;
    // The lines are cleared only when both the summary and all lines reach the file. Otherwise
    // they stay for the next report. Without attach mode the lines are discarded and never mailed.
    if (mail.IsAttachMode == 1) {
        if (file.Create(reportTime)) {
            // The lines go into the file: from here on they share the report's fate.
            if (file.Write(text))
                WriteReportLines(file.Fd(), true);
            file.Close();
        } else if (m_reportOSError) {
            m_reportOSError(ECODE_CFILE_OPEN, file.Error(), file.Path());
        }
    } else {
        ClearReportLines();
    }

    // Runs on every exit from here on; when no file was created, Delete returns 0 and nothing is
    // reported.
    auto deleteFile = [&] {
        if (int error = file.Delete(); error != 0 && m_reportOSError)
            m_reportOSError(ECODE_FILE_DELETE, error, file.Path());
    };
    // Exists() holds after a successful Create even if a write failed, so the partly written file
    // is still attached.
    if (file.Exists()) {
        message.m_strBody = std::string(kSeparator) + kAttachedBanner + text;
        // The part's content is the file's path; the file writer reads and encodes the file when
        // the message is formatted.
        message.AddPart(file.Path(), MIME_PART_FILE, "", MIME_ENCODING_BASE64, 1);
    } else {
        message.m_strBody = text;
    }

    if (StopRequested()) {
        deleteFile();
        return;
    }
    const std::string logTime = FormatLocalTime(reportTime, kLogTimeFormat);
    const std::string errorFormat = res::LoadString(ids::kMailErrorLine);
    if (!smtp.Connect()) {
        Log(kMailLogErrorFlags, FillText(errorFormat, {smtp.GetLastErrorText(), logTime}));
        deleteFile();
        return;
    }
    // After a successful connect, a stop still ends the dialogue with QUIT before the file is
    // removed.
    if (StopRequested()) {
        smtp.Quit();
        deleteFile();
        return;
    }
    // The error line template takes the SMTP error text first and the report time second.
    if (!smtp.SendMessage(message)) {
        Log(kMailLogErrorFlags, FillText(errorFormat, {smtp.GetLastErrorText(), logTime}));
        smtp.Quit();
        deleteFile();
        return;
    }
    // On success the session quits, the sent line is logged and the file is deleted, as on every
    // other path.
    smtp.Quit();
    Log(kMailLogFlags, FillText(res::LoadString(ids::kMailSent), {logTime}));
    deleteFile();
}

} // namespace bv
