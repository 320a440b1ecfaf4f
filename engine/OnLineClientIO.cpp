// The session's own socket, file and window operations: what its command
// handlers, its thread and the listening window use of the control
// connection, of a data connection, of an open file and of the session window.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/FtpEngine.h"
#include "engine/IcmpNameLookup.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "resources/StringTable.h"

namespace bv {
void COnLineClient::ShutdownControl(int how) {
    ::shutdown(m_control.Fd(), how);
}

bool COnLineClient::SignalInput() {
    return m_thread.SignalInput();
}

int COnLineClient::SendControl(const char* data, int length, int flags) {
    return m_control.Send(data, length, flags);
}

bool COnLineClient::SendData(int sock, const char* data, std::size_t length) {
    return m_thread.SendAll(sock, data, length);
}

int COnLineClient::Recv(char* buffer, int size, int flags) {
    if (size <= 0)
        return 0;
    const ssize_t got = ::recv(m_control.Fd(), buffer, static_cast<std::size_t>(size), flags);
    return static_cast<int>(got);
}

bool COnLineClient::WaitReadable(int sock, long seconds, long microseconds) {
    const int fd = sock == kControlSocket ? m_control.Fd() : sock;
    if (fd < 0)
        return false;
    const long long ms = std::clamp<long long>(
        static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000, 0, 0x7FFFFFFF);
    pollfd wait{fd, POLLIN, 0};
    // A closed or failed connection reads at once, as select reports it.
    return ::poll(&wait, 1, static_cast<int>(ms)) > 0 &&
           (wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int COnLineClient::SplitString(const std::string& text, const std::string& delimiters,
                               std::vector<std::string>* out) {
    if (!out)
        return 0;
    for (auto& piece : SplitPieces(text, delimiters))
        out->push_back(std::move(piece));
    return static_cast<int>(out->size());
}

bool COnLineClient::SetCtrlSockOpt(int option, const void* value, int length, int level) {
    return ::setsockopt(m_control.Fd(), level, option, value, static_cast<socklen_t>(length)) == 0;
}

bool COnLineClient::GetCtrlSockOpt(int option, void* value, int* length, int level) {
    if (!length)
        return false;
    socklen_t size = static_cast<socklen_t>(*length);
    const bool got = ::getsockopt(m_control.Fd(), level, option, value, &size) == 0;
    *length = static_cast<int>(size);
    return got;
}

bool COnLineClient::SetSocketOptions() {
    const int on = 1;
    SetCtrlSockOpt(SO_KEEPALIVE, &on, sizeof on, SOL_SOCKET);
    SetCtrlSockOpt(TCP_NODELAY, &on, sizeof on, IPPROTO_TCP);
    SetCtrlSockOpt(SO_OOBINLINE, &on, sizeof on, SOL_SOCKET);
    int size = 0;
    int length = sizeof size;
    if (GetCtrlSockOpt(SO_SNDBUF, &size, &length, SOL_SOCKET) && size > 0) {
        // The kernel doubles what it is given, as it already did for the value read.
        const int wanted = size * 4 / 2;
        SetCtrlSockOpt(SO_RCVBUF, &wanted, sizeof wanted, SOL_SOCKET);
        SetCtrlSockOpt(SO_SNDBUF, &wanted, sizeof wanted, SOL_SOCKET);
    }
    return true;
}

long long COnLineClient::SeekFile64(int fd, long long distance, int method) {
    const off_t position = ::lseek(fd, static_cast<off_t>(distance), method);
    return position < 0 ? -1 : static_cast<long long>(position);
}

long long COnLineClient::GetFileSize64(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return -1;
    return static_cast<long long>(status.st_size);
}

void COnLineClient::SetMonitorWnd(bool attached) {
    m_window.Attach(attached);
}

void COnLineClient::RefreshMonitor() {
    m_window.Refresh(kMonitorPathAndTransfer);
}

bool COnLineClient::PostToMonitor(const EngineLogLine& line) {
    return m_window.PostLog(line);
}

void COnLineClient::CloseMonitorWnd() {
    m_window.Close();
}

void COnLineClient::SendWelcome(const std::string& text) {
    m_control.SendWelcome(text);
}

void COnLineClient::SendWelcome(unsigned textId) {
    SendWelcome(res::LoadString(textId));
}

void COnLineClient::ResolveHostName() {
    m_status.SetHost("Unknown");
    CIcmpNameLookup lookup;
    if (!lookup.Load()) {
        m_engine.ReportOSCallError(ECODE_LOADLIBRARY, lookup.LoadError(), CIcmpNameLookup::kName);
        return;
    }
    std::string host = "Unknown";
    // The wait for the echo's answer ends when the session is told to stop:
    // a thousand lookups at once never hold the program's end.
    auto wait = [this](int fd, int ms) {
        return m_thread.WaitSocket(fd, POLLIN, ms) == COnLineClientThread::WaitResult::Ready;
    };
    if (!m_thread.IsEnding() && lookup.Lookup(m_status.IP(), host, wait))
        m_status.SetHost(host);
    lookup.Unload();
}

} // namespace bv
