#include "engine/ControlChannel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {
namespace {

// A reply to a client that stops reading gives up after this long without progress.
constexpr int kSendTimeoutMs = 60000;
// Read looks this long (microseconds) for input before it gives up.
constexpr long kReceiveWaitUs = 75000;
constexpr int kReadChunk = 1024;
constexpr unsigned char kTelnetIAC = 255;
constexpr unsigned char kTelnetIP = 244;
constexpr unsigned char kTelnetDM = 242;

// A message file is read this far at most, in pieces of this size.
constexpr std::size_t kMessageFileMost = 64 << 10;
constexpr std::size_t kMessageReadPiece = 4096;

// What was read of a message file, or why it could not be opened (a file
// that is not a regular one counts as one that cannot be opened).
struct CMessageFile {
    std::string Text;
    int OpenError = 0;
    int ReadError = 0;
};

// Reads a message file: a regular file only (a device such as /dev/zero never
// ends, a FIFO may never answer; opened without waiting, so neither holds the
// session), at most kMessageFileMost bytes, and no further once `ending`
// says the session ends.
template <typename Ending> CMessageFile ReadMessageFile(const std::string& path, Ending ending) {
    CMessageFile file;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        file.OpenError = errno;
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.OpenError = EINVAL;
        return file;
    }
    char piece[kMessageReadPiece];
    while (file.Text.size() < kMessageFileMost && !ending()) {
        const std::size_t want = std::min(sizeof piece, kMessageFileMost - file.Text.size());
        const ssize_t got = ::read(fd.get(), piece, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            file.ReadError = errno;
        if (got <= 0)
            break;
        file.Text.append(piece, static_cast<std::size_t>(got));
    }
    return file;
}

// What one read's bytes become: line ends and the Telnet interrupt pairs
// (IAC IP, IAC DM) taken out, the rest kept; where each line end was, in the
// cleaned text; whether an interrupt pair came.
struct CCleanedBytes {
    std::string Text;
    std::vector<std::size_t> Ends;
    bool OutOfBand = false;
};

CCleanedBytes CleanControlBytes(std::string_view bytes) {
    CCleanedBytes cleaned;
    cleaned.Text.reserve(bytes.size());
    std::size_t iacAt = std::string::npos;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r' || byte == '\n') {
            cleaned.Ends.push_back(cleaned.Text.size());
            continue;
        }
        if (iacAt != std::string::npos) {
            const std::size_t at = iacAt;
            iacAt = std::string::npos;
            if (byte == kTelnetIP || byte == kTelnetDM) {
                cleaned.Text.erase(at, 1);
                for (auto& end : cleaned.Ends)
                    if (end > at)
                        --end;
                cleaned.OutOfBand = true;
                continue;
            }
        }
        if (byte == kTelnetIAC)
            iacAt = cleaned.Text.size();
        cleaned.Text.push_back(c);
    }
    return cleaned;
}

std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result.append(to);
        start = at + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

} // namespace

CControlChannel::CControlChannel(COnLineClient& session, UniqueFd control)
    : m_session(session), m_sock(std::move(control)) {}

void CControlChannel::Shut() {
    if (!m_bShut.exchange(true))
        ::shutdown(m_sock.get(), SHUT_RDWR);
}

bool CControlChannel::HasInput() const {
    pollfd fd{m_sock.get(), POLLIN, 0};
    return !m_bShut.load() && ::poll(&fd, 1, 0) > 0;
}

int CControlChannel::Send(const char* data, int length, int flags) {
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(m_sock.get(), data + sent, static_cast<std::size_t>(length - sent),
                                 flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_bShut.load()) {
            // The client reads slowly: wait for room. A shutdown from another
            // thread ends this wait at once.
            pollfd fd{m_sock.get(), POLLOUT, 0};
            if (::poll(&fd, 1, kSendTimeoutMs) <= 0)
                return -1;
            continue;
        }
        return -1;
    }
    return sent;
}

std::string CControlChannel::CommandWord(std::string_view line) {
    const auto end = line.find_first_of("\r\n");
    if (end != std::string_view::npos)
        line = line.substr(0, end);
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::string(line);
    return TrimBlanks(line.substr(0, blank));
}

bool CControlChannel::EndsTheRunningWork(std::string_view line) {
    const std::string word = CommandWord(line);
    return EqualsNoCase(word, "ABOR") || EqualsNoCase(word, "QUIT");
}

int CControlChannel::ParseCommand(const std::string& line) {
    m_tokens.clear();
    std::string text = line;
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    m_tokens.push_back(CommandWord(text));
    if (const auto blank = text.find(' '); blank != std::string::npos) {
        std::string argument = text.substr(blank + 1);
        if (!argument.empty())
            m_tokens.push_back(std::move(argument));
    }
    return static_cast<int>(m_tokens.size());
}

bool CControlChannel::PeekAsksToEnd() const {
    if (m_bShut.load())
        return true;
    char waiting[kMaxLineLength + 1];
    const ssize_t got = ::recv(m_sock.get(), waiting, sizeof waiting, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0)
        return true;
    if (got < 0)
        return false; // nothing waits; a failure shows at the session's own read
    // The lines as Read will make them: the text held from earlier reads in
    // front, the interrupt pairs taken out.
    const CCleanedBytes cleaned =
        CleanControlBytes(std::string_view(waiting, static_cast<std::size_t>(got)));
    const std::string text = m_line + cleaned.Text;
    std::size_t start = 0;
    for (const std::size_t end : cleaned.Ends) {
        const std::string_view line(text.data() + start, m_line.size() + end - start);
        // An over-long line, being thrown away or to be, is no command: Read
        // answers it as over-long and never runs it as ABOR or QUIT.
        const bool overlong = (start == 0 && m_bDiscardingLine) ||
                              line.size() > static_cast<std::size_t>(kMaxLineLength);
        if (!overlong && EndsTheRunningWork(line))
            return true;
        start = m_line.size() + end;
    }
    return false;
}

CControlInput CControlChannel::Read(bool waiting) {
    CControlInput input;
    if (!waiting && !m_session.WaitReadable(COnLineClient::kControlSocket, 0, kReceiveWaitUs))
        return input;
    char buffer[kReadChunk];
    const int got = m_session.Recv(buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        input.Closed = true;
        return input;
    }
    if (got < 0)
        return input;

    // Line ends and the Telnet interrupt pairs come out; the rest is kept.
    const CCleanedBytes cleaned =
        CleanControlBytes(std::string_view(buffer, static_cast<std::size_t>(got)));
    m_bOutOfBand = m_bOutOfBand || cleaned.OutOfBand;
    const std::vector<std::size_t>& ends = cleaned.Ends;

    std::string text = std::move(m_line);
    const std::size_t offset = text.size();
    text += cleaned.Text;
    // An over-long line is thrown away whole, through its line end, and
    // answered once: no part of it may run as a command of its own.
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        // A zero byte stays in the line: the dispatcher refuses an argument
        // holding one rather than running a shortened one.
        CControlInput::Line line{text.substr(start, offset + end - start), m_bDiscardingLine};
        if (line.Text.size() > static_cast<std::size_t>(kMaxLineLength))
            line.Overlong = true;
        if (line.Overlong)
            line.Text.clear();
        m_bDiscardingLine = false;
        input.Lines.push_back(std::move(line));
        start = offset + end;
    }
    std::string rest = text.substr(start);
    if (m_bDiscardingLine || rest.size() > static_cast<std::size_t>(kMaxLineLength)) {
        rest.clear();
        m_bDiscardingLine = true;
    }
    m_line = std::move(rest);
    if (!input.Lines.empty())
        input.OutOfBand = std::exchange(m_bOutOfBand, false);
    return input;
}

bool CControlChannel::ReplyText(int code, const std::string& text) {
    // A folder mode's own replies (those logged for the group as well) log
    // their ratio lines as the mode does, in one record; every other reply,
    // a normal-mode transfer's included, logs them apart.
    const bool modeOwn = (m_dwModeReplyFlags & LIF_GROUP) != 0;
    return SendReply(code, text, m_session.ModeTag(),
                     m_session.SessionLogFlags() | m_dwModeReplyFlags,
                     modeOwn ? RatioLog::OneRecord : RatioLog::TwoLines);
}

bool CControlChannel::ReplyFromMode(int code, const std::string& text, const std::string& tag) {
    return SendReply(code, text, tag, LIF_SERVER | LIF_GROUP | LIF_USER, RatioLog::OneRecord);
}

bool CControlChannel::Reply(int code, unsigned textId) {
    return ReplyText(code, res::LoadString(textId));
}

bool CControlChannel::SendReply(int code, const std::string& text, const std::string& tag,
                                DWORD flags, RatioLog ratioLog) {
    if (m_bMuted)
        return true;
    if (m_nFirstReply == 0)
        m_nFirstReply = code;
    const CSessionStatus& status = m_session.Status();
    if (code == FTP_TRANSFER_DONE && status.RatioOn()) {
        const std::string ratio = FormatText(res::LoadString(ids::kRatio).c_str(), status.UpRatio(),
                                             status.DownRatio(), std::max(status.RatioCredit(), 0));
        const std::string block = ratio + "\r\n";
        m_session.SendControl(block.data(), static_cast<int>(block.size()));
        if (ratioLog == RatioLog::OneRecord) {
            // A folder mode logs the two lines as they went out, in one record.
            m_session.LogHeldSessionLine(flags, LOG_REPLY, tag + ratio);
        } else {
            const auto firstEnd = ratio.find("\r\n");
            const auto lastFeed = ratio.rfind('\n');
            m_session.LogHeldSessionLine(flags, LOG_REPLY, tag + ratio.substr(0, firstEnd));
            m_session.LogHeldSessionLine(
                flags, LOG_REPLY,
                lastFeed == std::string::npos ? ratio : ratio.substr(lastFeed + 1));
        }
    }
    const std::string line =
        text.empty() ? std::to_string(code) : FormatText("%d %s", code, text.c_str());
    const std::string wire = line + "\r\n";
    if (m_session.SendControl(wire.data(), static_cast<int>(wire.size())) <
        static_cast<int>(line.size()))
        return false;
    m_session.LogHeldSessionLine(flags, LOG_REPLY, tag + line);
    return true;
}

void CControlChannel::SendWelcome(const std::string& text) {
    const CSessionStatus& status = m_session.Status();
    const std::string line = FormatText(res::LoadString(ids::kConnected).c_str(),
                                        FormatLogTime(status.ConnectTime()).c_str()) +
                             "[IP:" + status.IP() + "]";
    m_session.LogHeldSessionLine(LIF_SERVER | LIF_USER | LIF_RAWTEXT | LIF_OWNTEXT, LOG_SERVER,
                                 line);
    if (text.empty())
        Reply(FTP_GREETING, ids::kProductName);
    else
        ReplyText(FTP_GREETING, text);
}

void CControlChannel::SendMessageLines(const std::string& prefix, const std::string& text,
                                       const std::string& path) {
    // A line that cannot be sent ends the message: the connection is gone.
    auto sendLine = [this, &prefix](const std::string& line) {
        const std::string wire = prefix + line + "\r\n";
        return m_session.SendControl(wire.data(), static_cast<int>(wire.size())) ==
               static_cast<int>(wire.size());
    };
    if (!text.empty()) {
        // Line breaks may be stored as CR LF or as LF alone.
        const std::string lines = ReplaceAll(ReplaceAll(text, "\r\n", "\t"), "\n", "\t");
        std::vector<std::string> pieces;
        COnLineClient::SplitString(lines, "\t", &pieces);
        for (const auto& piece : pieces)
            if (!sendLine(piece))
                break;
        return;
    }
    if (path.empty())
        return;
    CFtpEngine& engine = m_session.Engine();
    COnLineClientThread& thread = m_session.Thread();
    const CMessageFile file = ReadMessageFile(path, [&thread] { return thread.IsEnding(); });
    if (file.OpenError != 0) {
        engine.ReportOSCallError(ECODE_CFILE_OPEN, file.OpenError, path);
        engine.ServerLog(LIF_SERVER | LIF_RAWTEXT | LIF_ERROR, path);
        return;
    }
    // Line by line, its line end (LF or CR LF) removed; a last line without
    // one is a line as well.
    std::string_view rest = file.Text;
    while (!rest.empty() && !thread.IsEnding()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!sendLine(std::string(line)))
            return;
    }
    if (file.ReadError != 0)
        engine.ReportOSCallError(ECODE_CFILE_EXCEPTION, file.ReadError, path);
}

} // namespace bv
