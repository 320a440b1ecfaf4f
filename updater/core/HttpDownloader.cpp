/*
 * Fetches a file over plain HTTP/1.0 into a folder, resuming an earlier partial copy when the
 * server's bytes prove it is a prefix, and separately checks whether a host:port can be reached.
 * Download runs FindFile (URL parsing, HEAD or GET, up to kMaxRedirects 302 hops), then up to
 * three rounds of OpenLocalFile, RequestRest and ReceiveBody, which pass one SDownload between
 * them and end with an SStep. Every socket wait goes through WaitFor, which also watches a wake
 * pipe, so CloseConnection from another thread interrupts connect, send and receive. A shared
 * deadline set per request, and per block in the body, limits how long a slow server can hold the
 * transfer. CInetCheckThread runs a single timed connect on a detached thread once StartWork
 * releases it.
 */
#include "updater/core/HttpDownloader.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/Ports.h"
#include "platform/Text.h"
#include "platform/ThreadPriority.h"
#include "platform/UniqueFd.h"
#include "updater/core/Verify.h"

namespace kestrin {

namespace {

// Longest status or header line read, in bytes; longer lines come back cut at this length.
constexpr std::size_t kLineMax = 3071;
// Largest request, all headers included, that SendRequest will send.
constexpr std::size_t kRequestMax = 3072;
// Bytes of an existing copy that a resumed answer must repeat before anything new is written.
constexpr std::size_t kOverlap = 1024;
// Size of one recv into the stack buffers of RecvLine, ReceiveBlock and ReceiveBody.
constexpr std::size_t kBlock = 3072;
// How often a running download looks at the free space again.
constexpr long kDiskCheckBytes = 1024 * 1024;

// Case-blind prefix test; a text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::string_view head(prefix);
    return text.size() >= head.size() &&
           bv::EqualsNoCase(std::string_view(text).substr(0, head.size()), head);
}

// Header name (lower case) and value of one line; FALSE without ":".
bool SplitHeader(const std::string& line, std::string& name, std::string& value) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    name = bv::ToLower(line.substr(0, colon));
    // Leading blanks after the colon are skipped and trailing ones trimmed below; a value of only
    // blanks becomes empty.
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    value = start == std::string::npos ? std::string() : line.substr(start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return true;
}

// Connects a non-blocking socket within `seconds`; the connected descriptor
// or -1 (`error` says why: resolution or connect).
int ConnectWithDeadline(const std::string& host, int port, int seconds, int wakeFd, int& error) {
    // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses, tried in its order.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // An empty host is reported as unresolved without a lookup.
    if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        error = kHttpNotResolved;
        return -1;
    }
    // Once resolution succeeds, every later failure, timeout and wake included, reports a failed
    // connect.
    error = kHttpConnectFailed;
    int connected = -1;
    // One deadline covers all addresses together, so a slow first address uses up the time of the
    // rest.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (addrinfo* entry = found; entry && connected < 0; entry = entry->ai_next) {
        int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          entry->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            connected = fd;
            break;
        }
        // A non-blocking connect usually answers EINPROGRESS; completion is seen as writability,
        // and its outcome is read from SO_ERROR.
        if (errno == EINPROGRESS) {
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
                if (left <= 0)
                    break;
                pollfd polls[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
                // The wake descriptor is polled only when it exists, so without a pipe only the
                // deadline can end the wait.
                int ready = ::poll(polls, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR)
                    continue;
                // A timeout, a poll error or a byte on the wake pipe gives up this address; the
                // outer loop then tries the next one until the deadline is gone.
                if (ready <= 0 || (wakeFd >= 0 && (polls[1].revents & POLLIN)))
                    break;
                int soError = 0;
                socklen_t length = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
                if (soError == 0)
                    connected = fd;
                break;
            }
        }
        // Every socket but the one connected is closed, including the one whose wait was given up.
        if (connected != fd)
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

// Copies at most `maximum` bytes of `from` (whose name is already removed)
// into the empty file `to` when `from` is a plain file of this process's
// user that no other name leads to; the bytes copied. Another user's file,
// or one linked elsewhere, is no earlier attempt of this download and lends
// nothing.
long CopyOwnLeftover(int from, int to, long maximum) {
    // The checks run on the open descriptor, not the name, so the file inspected is the one the
    // bytes are read from.
    struct stat info {};
    // st_nlink of 0 means the caller already unlinked the name and no hard link remains anywhere
    // else.
    if (from < 0 || ::fstat(from, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || info.st_nlink != 0)
        return 0;
    long copied = 0;
    char buffer[64 * 1024];
    while (copied < maximum) {
        std::size_t want = static_cast<std::size_t>(
            std::min<long>(maximum - copied, static_cast<long>(sizeof buffer)));
        // pread and pwrite use the same offset, so the copy keeps byte positions; a short read or
        // write ends it and only whole copied blocks count.
        ssize_t got = ::pread(from, buffer, want, copied);
        if (got <= 0 || ::pwrite(to, buffer, static_cast<std::size_t>(got), copied) != got)
            break;
        copied += static_cast<long>(got);
    }
    return copied;
}

// "host[:port]" split; port 80 without one, -1 when it is no number.
int SplitHostPort(const std::string& text, std::string& host) {
    // With no colon, substr with npos keeps the whole text as host.
    std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon == std::string::npos)
        return 80;
    std::string port = text.substr(colon + 1);
    // Empty, non-digit or over-five-digit ports give -1; "host:" and "host:x" both fail, while
    // "host:0" returns 0, which Check also rejects.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5)
        return -1;
    return std::stoi(port);
}

} // namespace

// The wake pipe is non-blocking on both ends, so CloseConnection never blocks on a full pipe and
// ResetCancel's drain stops when it is empty.
CHttpDownloader::CHttpDownloader() {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

// Close first drops the socket; then both pipe ends are closed if the pipe was created.
CHttpDownloader::~CHttpDownloader() {
    Close();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CHttpDownloader::SetProxy(const std::string& host, int port) {
    m_proxyHost = host;
    m_proxyPort = port;
}

// Callable from another thread: the flag stops waits not yet started, and the byte wakes a poll
// already waiting in WaitFor or ConnectWithDeadline.
void CHttpDownloader::CloseConnection() {
    m_cancelled = true;
    if (m_wake[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

// Draining the pipe before clearing the flag keeps a stale wake byte from ending the next
// transfer's first wait.
void CHttpDownloader::ResetCancel() {
    char buffer[64];
    while (m_wake[0] >= 0 && ::read(m_wake[0], buffer, sizeof buffer) > 0) {
    }
    m_cancelled = false;
}

int CHttpDownloader::ParseUrl(const std::string& url) {
    if (!StartsWithNoCase(url, "http://"))
        return kHttpNotHttp;
    std::string rest = url.substr(7);
    std::size_t end = rest.find_first_of(":/");
    m_host = rest.substr(0, end);
    m_port = 80;
    m_path.clear();
    if (end == std::string::npos)
        return 0;
    std::size_t slash = rest.find('/', end);
    // The port runs from the colon to the first slash, or to the end when there is none.
    if (rest[end] == ':') {
        std::string port =
            rest.substr(end + 1, slash == std::string::npos ? std::string::npos : slash - end - 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
            port.size() > 5 || std::stoi(port) > bv::kMaxPort)
            return kHttpBadPort;
        m_port = std::stoi(port);
    }
    if (slash != std::string::npos) {
        m_path = rest.substr(slash + 1);
        while (!m_path.empty() && m_path[0] == '/')
            m_path.erase(0, 1);
    }
    return 0;
}

// Returns true only when `events` is ready. Cancellation, timeout, poll failure or a wake byte all
// give false, and the wait never runs past the request deadline, if one is set.
bool CHttpDownloader::WaitFor(int fd, short events, long milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (m_deadline && *m_deadline < deadline)
        deadline = *m_deadline;
    for (;;) {
        if (m_cancelled)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // The remaining time is recomputed after each EINTR, so interrupted polls do not lengthen
        // the wait.
        if (left <= 0)
            return false;
        pollfd polls[2] = {{fd, events, 0}, {m_wake[0], POLLIN, 0}};
        int ready = ::poll(polls, m_wake[0] >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (m_wake[0] >= 0 && (polls[1].revents & POLLIN))
            return false;
        return true;
    }
}

// Descriptor 0 is treated like -1: no socket, nothing readable.
int CHttpDownloader::WaitReadable(int socket, int seconds, int microseconds) {
    if (socket <= 0)
        return 0;
    return WaitFor(socket, POLLIN, seconds * 1000L + microseconds / 1000) ? 1 : 0;
}

// Dropping m_pending with the socket keeps bytes of one answer from being read as part of the
// next.
void CHttpDownloader::Close() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_pending.clear();
    m_deadline.reset();
}

void CHttpDownloader::SetDeadline(std::chrono::steady_clock::time_point when) {
    m_deadline = when;
}

// Loops until every byte is sent; MSG_NOSIGNAL makes a closed peer fail the send instead of
// raising SIGPIPE.
bool CHttpDownloader::SendAll(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (!WaitFor(m_socket, POLLOUT, m_receiveWait * 1000L))
            return false;
        ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the bytes consumed, newline included, when a line ends or `maximum` is reached; returns
// minus the consumed count (zero or less) on timeout, close or error. Carriage returns anywhere
// are dropped, so "200 OK\r\n" yields "200 OK".
int CHttpDownloader::RecvLine(std::string& line, std::size_t maximum) {
    line.clear();
    int consumed = 0;
    while (static_cast<std::size_t>(consumed) < maximum) {
        if (m_pending.empty()) {
            // A line cut off by a time-out is no line.
            if (!WaitReadable(m_socket, m_receiveWait, 0))
                return -consumed;
            char buffer[kBlock];
            ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return -consumed;
            // The rest of the block stays in m_pending, for the next line or for ReceiveBlock once
            // the headers end.
            m_pending.assign(buffer, static_cast<std::size_t>(n));
        }
        // Bytes are taken one at a time from the front, so a line never takes bytes past its
        // newline.
        char c = m_pending.front();
        m_pending.erase(0, 1);
        ++consumed;
        if (c == '\n')
            return consumed;
        if (c != '\r')
            line += c;
    }
    return consumed;
}

// Body bytes already read along with the headers are handed out first; only then is the socket
// read. Returns 0 when the peer closes and -1 on error, timeout or cancel.
long CHttpDownloader::ReceiveBlock(char* buffer, std::size_t maximum) {
    if (!m_pending.empty()) {
        std::size_t n = std::min(maximum, m_pending.size());
        std::memcpy(buffer, m_pending.data(), n);
        m_pending.erase(0, n);
        return static_cast<long>(n);
    }
    for (;;) {
        if (!WaitReadable(m_socket, m_receiveWait, 0))
            return -1;
        ssize_t n = ::recv(m_socket, buffer, maximum, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

// Any earlier connection is closed first. On success the status code is returned and the socket
// stays open in kModeKeepOpen for ReadHeaders; every failure closes it and returns one of the
// kHttp codes.
int CHttpDownloader::SendRequest(const std::string& method, const std::string& path,
                                 const std::string& extraHeader, int mode, const char* body,
                                 std::size_t bodyLength) {
    Close();
    // Through a proxy the request line carries the absolute URL with host and port; direct
    // requests carry only the path.
    bool viaProxy = !m_proxyHost.empty() && m_proxyPort > 0;
    std::string request = viaProxy ? method + " http://" + m_host + ":" + std::to_string(m_port) +
                                         "/" + path + " HTTP/1.0\r\n"
                                   : method + " /" + path + " HTTP/1.0\r\n";
    request += "HOST: " + m_host + "\r\n";
    request += "User-Agent: Mozilla/4.0\r\n";
    request += "ACCEPT: */*\r\n";
    request += "Referer: http://" + m_host + ":" + std::to_string(m_port) + "\r\n";
    request += "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n";
    if (!extraHeader.empty())
        request += extraHeader + "\r\n";
    request += "\r\n";
    // A request that does not fit the request buffer is never sent.
    auto unsafe = [](const std::string& text) {
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7f)
                return true;
        }
        return false;
    };
    if (request.size() > kRequestMax || unsafe(m_host) || unsafe(path) || unsafe(method) ||
        extraHeader.find_first_of("\r\n") != std::string::npos)
        return kHttpRequestNotSent;

    int error = 0;
    m_socket = ConnectWithDeadline(viaProxy ? m_proxyHost : m_host, viaProxy ? m_proxyPort : m_port,
                                   m_connectWait, m_wake[0], error);
    if (m_socket < 0)
        return error;
    // A cancel that arrived during the connect ends here, even if the connect itself succeeded.
    if (m_cancelled) {
        Close();
        return kHttpConnectFailed;
    }
    // The request and every header of its answer share one deadline, so a
    // server that trickles them cannot hold the download for long.
    SetDeadline(std::chrono::steady_clock::now() +
                std::chrono::seconds(kHeaderWaits * static_cast<long>(m_receiveWait)));
    if (!SendAll(request)) {
        Close();
        return kHttpRequestNotSent;
    }
    if (body && !SendAll(std::string(body, bodyLength))) {
        Close();
        return kHttpBodyNotSent;
    }
    std::string status;
    // A status line that is empty or cut off by a timeout or close counts as no answer.
    if (RecvLine(status, kLineMax) <= 0) {
        Close();
        return kHttpNoStatus;
    }
    int code = 0;
    int minor = 0;
    // "HTTP/1.1 206 Partial Content" yields 206; anything not starting "HTTP/1." followed by a
    // number and a code is refused.
    if (std::sscanf(status.c_str(), "HTTP/1.%d %03d", &minor, &code) != 2) {
        Close();
        return kHttpBadStatus;
    }
    // Without kModeKeepOpen the headers and body are discarded with the socket.
    if (mode != kModeKeepOpen)
        Close();
    return code;
}

// Reads up to the blank line ending the headers, failing on timeout, close or when the lines
// together pass kMaxHeaderBytes. Each output pointer may be null, and that header is then skipped.
bool CHttpDownloader::ReadHeaders(long* contentLength, long* rangeStart, std::string* location,
                                  ELengthRule rule) {
    std::size_t total = 0;
    for (;;) {
        std::string line;
        int consumed = RecvLine(line, kLineMax);
        if (consumed <= 0)
            return false;
        total += static_cast<std::size_t>(consumed);
        if (total > kMaxHeaderBytes)
            return false;
        if (line.empty())
            return true;
        std::string name;
        std::string value;
        // A line without a colon is ignored rather than ending the headers.
        if (!SplitHeader(line, name, value))
            continue;
        // kLast keeps the last valid length; any other rule sets it only while it is still 0, so
        // "0" then "500" gives 500, and "500" then "700" gives 500 under kFirstAboveZero but 700
        // under kLast.
        if (name == "content-length" && contentLength) {
            long length = 0;
            if (std::sscanf(value.c_str(), "%ld", &length) == 1 && length >= 0 &&
                (rule == ELengthRule::kLast || *contentLength == 0))
                *contentLength = length;
        } else if (name == "content-range" && rangeStart) {
            // The start is all a resume needs: a range whose total is
            // unknown ("bytes 3976-9999/*") still says where it begins.
            long start = 0, end = 0, total = 0;
            // At least the start must parse; end and total may be missing or "*".
            if (std::sscanf(value.c_str(), "bytes %ld-%ld/%ld", &start, &end, &total) >= 1)
                *rangeStart = start;
        } else if (name == "location" && location) {
            // The target is the value's first word; a line without one
            // leaves the target an earlier line gave.
            const std::string target = value.substr(0, value.find_first_of(" \t"));
            if (!target.empty())
                *location = target;
        }
    }
}

// Free space for unprivileged users, f_bavail times f_frsize, must still be at least m_diskMargin
// after `more` bytes; a negative `more` counts as 0, and a failing fstatvfs counts as no room.
bool CHttpDownloader::DiskAllows(int fd, long long more) const {
    struct statvfs disk {};
    if (::fstatvfs(fd, &disk) != 0)
        return false;
    long long available =
        static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
    return available - (more > 0 ? more : 0) >= m_diskMargin;
}

// What one Download knows of its file as it goes, from the URL to the last
// byte written.
struct CHttpDownloader::SDownload {
    // `size` and `localPath` refer to Download's output arguments, so every step updates the
    // caller's values directly.
    SDownload(long maxBytes, long& size, std::string& localPath)
        : maxBytes(maxBytes), size(size), localPath(localPath) {}

    long maxBytes;
    long& size;
    std::string& localPath;
    std::string path;
    // Length the whole file should have; 0 while unknown, in which case the body is read until the
    // server closes.
    long expected = 0;
    // The file is fetched from its first byte, not resumed.
    bool full = false;
    int fd = -1;
    // Byte offset sent in the Range header; 0 asks for the whole file.
    long resume = 0;
    // Offset where the next body byte is written or compared.
    long position = 0;
    // The last kOverlap bytes the local copy holds before `resume`: the
    // server's answer must repeat them, or the copy is no prefix of its file.
    bool checkOverlap = false;
    char overlap[kOverlap];
    // Status and Content-Length of the body request, set by RequestRest.
    int code = 0;
    long length = 0;

    // A negative maxBytes means no limit.
    bool TooLong(long bytes) const { return maxBytes >= 0 && bytes > maxBytes; }
};

// How a step of Download ends: the next step follows, the file is fetched
// again from its start, or the download ends with `result`.
struct CHttpDownloader::SStep {
    enum EHow { kGoOn, kStartOver, kEnd };
    EHow how;
    int result;

    static SStep GoOn() { return {kGoOn, 0}; }
    static SStep StartOver() { return {kStartOver, 0}; }
    static SStep End(int result) { return {kEnd, result}; }
};

// Outputs are reset first, so a failure leaves an empty path and size 0 unless a step has set
// them. A StartOver step loops with nothing reused: expected and full are reset, so the next
// OpenLocalFile deletes the copy and the length is learned again from the GET. After three rounds
// the result is kHttpBadLength.
int CHttpDownloader::Download(const std::string& url, const std::string& folder, long& size,
                              std::string& localPath, bool forceFull, long maxBytes) {
    localPath.clear();
    size = 0;
    SDownload download(maxBytes, size, localPath);
    if (SStep found = FindFile(url, folder, download); found.how == SStep::kEnd)
        return found.result;
    download.full = forceFull;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SStep step = OpenLocalFile(download);
        if (step.how == SStep::kGoOn)
            step = RequestRest(download);
        if (step.how == SStep::kGoOn)
            step = ReceiveBody(download);
        if (step.how == SStep::kEnd)
            return step.result;
        // The copy on disk is no prefix of the server's file: all of it again.
        download.expected = 0;
        download.full = true;
    }
    return kHttpBadLength;
}

CHttpDownloader::SStep CHttpDownloader::FindFile(const std::string& url, const std::string& folder,
                                                 SDownload& download) {
    std::string current = url;
    int redirects = 0;
    for (;;) {
        // Each redirect target is parsed again, so m_host, m_port and m_path always describe the
        // URL last requested.
        if (ParseUrl(current) != 0 || folder.empty())
            return SStep::End(kHttpBadRequest);
        // The local name is the last path segment; "a/b/file.bin" gives "file.bin", and a path
        // ending in "/" gives an empty name.
        std::string name =
            m_path.substr(m_path.rfind('/') == std::string::npos ? 0 : m_path.rfind('/') + 1);
        if (!IsPlainFileName(name))
            return SStep::End(kHttpBadRequest);
        download.path = folder + "/" + name;
        // Runs of slashes collapse, so folder "dl/" and name "f" give "dl/f".
        for (std::size_t at; (at = download.path.find("//")) != std::string::npos;)
            download.path.erase(at, 1);

        // HEAD learns the length without the body; a server that refuses HEAD is asked with GET,
        // whose body is dropped when the socket closes.
        int code = SendRequest("HEAD", m_path, "", kModeKeepOpen);
        if (code != 200) {
            Close();
            code = SendRequest("GET", m_path, "", kModeKeepOpen);
        }
        if (code == 200) {
            long length = 0;
            bool read = ReadHeaders(&length, nullptr, nullptr);
            Close();
            if (!read)
                return SStep::End(kHttpBadRequest);
            download.expected = length;
            if (download.TooLong(download.expected)) {
                // Nothing of a file longer than allowed is kept.
                ::unlink(download.path.c_str());
                return SStep::End(kHttpTooLong);
            }
            return SStep::GoOn();
        }
        // Only 302 is followed; any other status, 301 included, ends the download with that code.
        if (code != 302) {
            Close();
            return SStep::End(code);
        }
        std::string target;
        bool read = ReadHeaders(nullptr, nullptr, &target);
        Close();
        if (!read)
            return SStep::End(kHttpBadRequest);
        // A 302 without a usable Location ends with 302 itself.
        if (target.empty())
            return SStep::End(302);
        if (++redirects > kMaxRedirects)
            return SStep::End(kHttpBadRedirect);
        if (StartsWithNoCase(target, "http://")) {
            current = target;
        } else if (target[0] == '/') {
            // The redirect stays on the same server, port included.
            current = "http://" + m_host + ":" + std::to_string(m_port) + target;
        } else if (target.find("://") != std::string::npos) {
            return SStep::End(kHttpBadRedirect);
        } else {
            // A relative target is resolved against the directory of the URL first given to
            // Download, not against an earlier redirect.
            current = url.substr(0, url.rfind('/') + 1) + target;
        }
    }
}

// Decides where the transfer resumes. With 5000 bytes left over, resume becomes 3976, bytes 3976
// to 4999 are read back into `overlap`, and the request asks for "bytes=3976-". A leftover of
// kOverlap bytes or fewer is not kept.
CHttpDownloader::SStep CHttpDownloader::OpenLocalFile(SDownload& download) {
    // An unknown length or a forced full fetch discards any earlier copy before it can be opened.
    if (download.expected < 1 || download.full) {
        ::unlink(download.path.c_str());
        download.expected = 0;
        download.full = true;
    }
    // A copy left by an earlier attempt lends its bytes, never its inode:
    // whoever still holds that inode open cannot write into the new file.
    bv::UniqueFd leftover(
        ::open(download.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    ::unlink(download.path.c_str());
    download.fd =
        ::open(download.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (download.fd < 0)
        return SStep::End(kHttpBadRequest);
    download.localPath = download.path;
    // The caller's size is the expected length, not the bytes written so far.
    download.size = download.expected;
    long have =
        download.expected > 0 ? CopyOwnLeftover(leftover.get(), download.fd, download.expected) : 0;
    if (have == 0)
        download.full = true;
    // Room is needed only for the bytes not yet copied.
    if (!DiskAllows(download.fd, download.expected > 0 ? download.expected - have : 0))
        return Refuse(download, kHttpDiskFull);
    download.checkOverlap = false;
    download.resume = 0;
    if (have <= static_cast<long>(kOverlap)) {
        [[maybe_unused]] int cut = ::ftruncate(download.fd, 0);
        download.full = true;
    } else {
        download.resume = have - static_cast<long>(kOverlap);
        if (::pread(download.fd, download.overlap, kOverlap, download.resume) ==
            static_cast<ssize_t>(kOverlap)) {
            download.checkOverlap = true;
        } else {
            download.resume = 0;
            [[maybe_unused]] int cut = ::ftruncate(download.fd, 0);
            download.full = true;
        }
    }
    download.position = download.resume;
    return SStep::GoOn();
}

CHttpDownloader::SStep CHttpDownloader::RequestRest(SDownload& download) {
    // Reports the expected length before the request, if it is known already.
    if (download.expected > 0 && m_sink)
        m_sink(1, download.expected);

    download.code = SendRequest(
        "GET", m_path,
        download.resume != 0 ? "Range: bytes=" + std::to_string(download.resume) + "-" : "",
        kModeKeepOpen);
    // Any status but 200 or 206 ends the download and keeps the partial file for a later resume.
    if (download.code != 200 && download.code != 206) {
        Close();
        ::close(download.fd);
        if (m_sink)
            m_sink(3, 0);
        return SStep::End(download.code);
    }
    download.length = 0;
    long rangeStart = -1;
    if (!ReadHeaders(&download.length, download.code == 206 ? &rangeStart : nullptr, nullptr,
                     ELengthRule::kFirstAboveZero)) {
        Close();
        ::close(download.fd);
        return SStep::End(kHttpNoStatus);
    }
    // When HEAD gave no length, the GET's length becomes the target and is reported now.
    if (download.expected == 0 && download.length > 0) {
        download.expected = download.length;
        download.size = download.expected;
        if (m_sink)
            m_sink(1, download.expected);
    }
    if (download.TooLong(download.expected) || download.TooLong(download.length))
        return Refuse(download, kHttpTooLong);
    // A 206 starting anywhere but the requested offset cannot be joined to the copy, so the round
    // starts over.
    if (download.resume > 0 && download.code == 206 && rangeStart != download.resume) {
        Close();
        ::close(download.fd);
        return SStep::StartOver();
    }
    // A 200 answer to a range request carries the whole file, so the copy is truncated and written
    // from byte 0.
    if (download.resume > 0 && download.code == 200) {
        // The server ignored the range and sends the whole file.
        [[maybe_unused]] int cut = ::ftruncate(download.fd, 0);
        download.resume = 0;
        download.position = 0;
        download.checkOverlap = false;
        if (download.length > 0)
            download.expected = download.size = download.length;
    }
    return SStep::GoOn();
}

// Streams the body to the file. `count` counts file bytes from offset 0, so with resume 3976 and
// expected 10000 the loop ends once 6024 bytes have arrived.
CHttpDownloader::SStep CHttpDownloader::ReceiveBody(SDownload& download) {
    bool untilClose = download.expected == 0;
    long count = download.resume;
    std::size_t compared = 0;
    bool mismatch = false;
    bool failed = false;
    bool writeFailed = false;
    long checkedAt = download.position;
    char block[kBlock];
    // The body has one receive wait to begin and must then keep the minimum
    // rate on average: a trickle meets its deadline however often it sends.
    const auto bodyStart = std::chrono::steady_clock::now();
    // Each round allows one receive wait plus the time the bytes so far would take at
    // kMinBodyRate, all counted from bodyStart.
    while (untilClose || count < download.expected) {
        SetDeadline(bodyStart + std::chrono::seconds(m_receiveWait) +
                    std::chrono::milliseconds((count - download.resume) * 1000LL / kMinBodyRate));
        long got = ReceiveBlock(block, sizeof block);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        // A body longer than announced or allowed is cut off at once.
        if (download.TooLong(count + got))
            return Refuse(download, kHttpTooLong);
        // Free space is checked again each time about kDiskCheckBytes more are written, asking
        // room for the rest of the expected length, or for this block when no length is known.
        if (download.position - checkedAt >= kDiskCheckBytes) {
            checkedAt = download.position;
            if (!DiskAllows(download.fd, untilClose ? got : download.expected - download.position))
                return Refuse(download, kHttpDiskFull);
        }
        std::size_t offset = 0;
        // The first kOverlap bytes of a resumed body are compared, not written; a block may hold
        // only part of them, so `compared` carries across blocks.
        if (download.checkOverlap && compared < kOverlap) {
            std::size_t k = std::min(static_cast<std::size_t>(got), kOverlap - compared);
            // A difference shows the local copy is no prefix of the server's file.
            if (std::memcmp(block, download.overlap + compared, k) != 0) {
                mismatch = true;
                break;
            }
            compared += k;
            download.position += static_cast<long>(k);
            offset = k;
            if (compared == kOverlap)
                download.checkOverlap = false;
        }
        if (offset < static_cast<std::size_t>(got)) {
            std::size_t rest = static_cast<std::size_t>(got) - offset;
            if (::pwrite(download.fd, block + offset, rest, download.position) !=
                static_cast<ssize_t>(rest)) {
                // What reached the disk stays for a resume; the download
                // fails, with or without an announced length.
                failed = true;
                writeFailed = true;
                break;
            }
            download.position += static_cast<long>(rest);
            // A block that proved the overlap is not reported, even where
            // its rest was written: the next block's count covers it.
            if (m_sink && offset == 0)
                m_sink(2, count + got);
        }
        // count advances by the whole block, compared and written bytes alike.
        count += got;
    }
    Close();
    // The copy is unusable; Download's next round fetches the file from byte 0.
    if (mismatch) {
        ::close(download.fd);
        return SStep::StartOver();
    }
    int result = download.code;
    // Without a known length only a receive failure fails the body; with one, the total must match
    // exactly, so an early close gives kHttpBadLength.
    if (writeFailed || (untilClose ? failed : count != download.expected))
        result = kHttpBadLength;
    if (m_sink)
        m_sink(3, 0);
    ::close(download.fd);
    return SStep::End(result);
}

// Whatever stays of a file that fails its bounds is deleted: it is no copy
// to resume.
CHttpDownloader::SStep CHttpDownloader::Refuse(SDownload& download, int result) {
    // Closes both socket and file before the unlink, and the end is reported like any other.
    Close();
    ::close(download.fd);
    ::unlink(download.path.c_str());
    if (m_sink)
        m_sink(3, 0);
    return SStep::End(result);
}

// Any earlier connection is closed first; m_cancelFd, when readable, aborts the connect like the
// downloader's wake pipe.
bool CTimeoutSocket::Connect(const std::string& host, int port) {
    Close();
    int error = 0;
    m_fd = ConnectWithDeadline(host, port, m_seconds, m_cancelFd, error);
    return m_fd >= 0;
}

void CTimeoutSocket::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Built only inside a shared_ptr so Launch can call shared_from_this.
std::shared_ptr<CInetCheckThread> CInetCheckThread::Create(std::string host, Done done) {
    return std::shared_ptr<CInetCheckThread>(
        new CInetCheckThread(std::move(host), std::move(done)));
}

// The thread holds a shared_ptr, keeping the object alive until Run returns even if every other
// owner lets go. Only a failure to create the thread returns false.
bool CInetCheckThread::Launch() {
    try {
        std::thread([self = shared_from_this()] {
            bv::LowerThreadPriority();
            self->Run();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Run waits for this call, so the callback can be set up before any check begins; the flag keeps a
// call made before the wait from being missed.
void CInetCheckThread::StartWork() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_started = true;
    m_start.notify_all();
}

// Reachability is a single connect to host and port within kTimeoutSeconds; nothing is sent.
bool CInetCheckThread::Check() const {
    std::string host;
    const int port = SplitHostPort(m_host, host);
    if (port <= 0 || host.empty())
        return false;
    CTimeoutSocket socket(kTimeoutSeconds);
    const bool reached = socket.Connect(host, port);
    socket.Close();
    return reached;
}

void CInetCheckThread::Run() {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_start.wait(lock, [this] { return m_started; });
    }
    const bool reached = Check();
    // Both arguments carry the same result, 1 when the host was reached and 0 otherwise.
    if (m_done)
        m_done(reached ? 1 : 0, reached ? 1 : 0);
}

} // namespace kestrin
