#pragma once
// HTTP/1.0 over plain sockets: fetches one URL into a folder, with an
// optional proxy, redirects and resume of an earlier partial download.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrin {

// Negative results; anything else is the HTTP status.
enum EHttpResult {
    kHttpNotResolved = -1,
    kHttpConnectFailed = -3,
    kHttpRequestNotSent = -4,
    kHttpBodyNotSent = -5,
    kHttpNoStatus = -6,
    kHttpBadStatus = -7,
    kHttpBadRequest = -8,
    kHttpBadLength = -11,
    kHttpNotHttp = -12,
    kHttpBadPort = -13,
    kHttpBadRedirect = -14, // more than kMaxRedirects, or to another scheme
    kHttpTooLong = -15,     // the body is longer than the caller allows
    kHttpDiskFull = -16,    // writing it would leave the disk below its margin
};

inline constexpr int kMaxRedirects = 10;
// A request's status line and headers arrive within this many receive
// waits; its body then arrives at this many bytes a second on average.
inline constexpr int kHeaderWaits = 2;
inline constexpr long long kMinBodyRate = 1024;
// The header block of one answer; more is no HTTP server's answer.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Free space a download always leaves on the disk it writes to.
inline constexpr long long kDefaultDiskMargin = 64LL * 1024 * 1024;

class CHttpDownloader {
public:
    // Progress: (1, expected total), (2, bytes so far), (3, 0) at the end.
    using TransferSink = std::function<void(int code, long value)>;

    CHttpDownloader();
    ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // The proxy is used only while its host is set and its port is above 0.
    void SetProxy(const std::string& host, int port);
    void SetReceiveWait(int seconds) { m_receiveWait = seconds; }
    // Free bytes that must stay on the download's disk.
    void SetDiskMargin(long long bytes) { m_diskMargin = bytes; }
    void SetTransferSink(TransferSink sink) { m_sink = std::move(sink); }

    // Splits http://host[:port]/path; 0, kHttpNotHttp or kHttpBadPort.
    int ParseUrl(const std::string& url);
    const std::string& Host() const { return m_host; }
    int Port() const { return m_port; }
    const std::string& Path() const { return m_path; }

    // How SendRequest leaves its connection.
    static constexpr int kModeKeepOpen = 2;

    // One request on a new connection, with `body` (of `bodyLength` bytes)
    // after the header block when given; the status or a negative result
    // (kHttpBodyNotSent for a body not sent whole). With kModeKeepOpen the
    // connection stays open after the status line; any other mode closes it.
    int SendRequest(const std::string& method, const std::string& path,
                    const std::string& extraHeader, int mode, const char* body = nullptr,
                    std::size_t bodyLength = 0);

    // Fetches `url` into FOLDER/NAME (NAME the last segment of the URL's path,
    // which must be a plain file name). The final status (200 or 206 when the
    // file is complete) or a negative result. `size` gets the expected
    // length, `localPath` the file's path. With `maxBytes` at 0 or above, a
    // body announced or found longer fails at once with kHttpTooLong and the
    // local file is deleted; so is one that would take the disk below its
    // margin (kHttpDiskFull).
    int Download(const std::string& url, const std::string& folder, long& size,
                 std::string& localPath, bool forceFull, long maxBytes = -1);

    // From any thread: ends a running request or transfer at once and every
    // later one until ResetCancel.
    void CloseConnection();
    void ResetCancel();

    // One header line (CR dropped, LF ends it); the bytes consumed, or -n
    // after a receive error or a time-out with n bytes consumed.
    int RecvLine(std::string& line, std::size_t maximum);

    // 1 when `socket` has data to read within the time, else 0 (also for no
    // socket, a failed wait or a cancel).
    int WaitReadable(int socket, int seconds, int microseconds);

private:
    // Waits for `events` on the connection; FALSE on time-out or cancel.
    bool WaitFor(int fd, short events, long milliseconds);
    int Connect(const std::string& host, int port);
    bool SendAll(const std::string& data);
    // Up to `maximum` bytes of body (buffered header bytes first); 0 at the
    // close, -1 on error or time-out.
    long ReceiveBlock(char* buffer, std::size_t maximum);
    // Closes the connection and drops its deadline.
    void Close();
    // No wait on the connection lasts beyond `when`.
    void SetDeadline(std::chrono::steady_clock::time_point when);
    // TRUE when `more` bytes more leave the margin free on fd's disk.
    bool DiskAllows(int fd, long long more) const;
    // Which of several Content-Length lines counts: the size request takes
    // the last; the data request the first above 0, as its length is set
    // only while it is still 0.
    enum class ELengthRule { kLast, kFirstAboveZero };
    bool ReadHeaders(long* contentLength, long* rangeStart, std::string* location,
                     ELengthRule rule = ELengthRule::kLast);

    // The steps of Download, on what it knows of its file (SDownload); each
    // says whether the next one follows (SStep).
    struct SDownload;
    struct SStep;
    // Follows redirects to the file and learns its length.
    SStep FindFile(const std::string& url, const std::string& folder, SDownload& download);
    // Opens the local copy and finds where it resumes.
    SStep OpenLocalFile(SDownload& download);
    // Asks for the body from there.
    SStep RequestRest(SDownload& download);
    SStep ReceiveBody(SDownload& download);
    // Ends the download with `result` and deletes the local copy.
    SStep Refuse(SDownload& download, int result);

    std::string m_proxyHost;
    int m_proxyPort = 8080;
    int m_receiveWait = 15;
    int m_connectWait = 10;
    long long m_diskMargin = kDefaultDiskMargin;
    std::string m_host;
    int m_port = 80;
    std::string m_path;
    int m_socket = -1;
    std::string m_pending;
    TransferSink m_sink;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_cancelled{false};
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

// A TCP socket whose connect gives up after a number of seconds; a byte
// on `cancelFd` (when not -1) ends the wait early.
class CTimeoutSocket {
public:
    explicit CTimeoutSocket(int seconds, int cancelFd = -1)
        : m_seconds(seconds), m_cancelFd(cancelFd) {}
    ~CTimeoutSocket() { Close(); }
    CTimeoutSocket(const CTimeoutSocket&) = delete;
    CTimeoutSocket& operator=(const CTimeoutSocket&) = delete;

    // TRUE once connected to `host` on `port` within the time.
    bool Connect(const std::string& host, int port);
    void Close();

private:
    int m_seconds;
    int m_cancelFd;
    int m_fd = -1;
};

// The connectivity check of the updater's main dialog: one connect to the
// update host (on port 80 unless the host names its own) within 10
// seconds, on a thread of its own that starts at StartWork and ends by
// itself. The check never goes through the HTTP proxy: it asks whether this
// machine reaches the update host.
class CInetCheckThread : public std::enable_shared_from_this<CInetCheckThread> {
public:
    static constexpr int kTimeoutSeconds = 10;
    // Called once on the check's thread with (1, 1) when the host answered,
    // (0, 0) when not.
    using Done = std::function<void(int reached, int again)>;

    static std::shared_ptr<CInetCheckThread> Create(std::string host, Done done);
    // Starts the thread, which waits for StartWork; FALSE when it cannot.
    bool Launch();
    void StartWork();
    // The check itself, on the calling thread.
    bool Check() const;

private:
    CInetCheckThread(std::string host, Done done)
        : m_host(std::move(host)), m_done(std::move(done)) {}
    void Run();

    std::string m_host;
    Done m_done;
    std::mutex m_lock;
    std::condition_variable m_start;
    bool m_started = false;
};

} // namespace kestrin
