#pragma once
// HTTP/1.0 over plain sockets: fetches one URL into a folder, with an
// optional proxy, redirects and resume of an earlier partial download.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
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

    // One request on a new connection; the status or a negative result. With
    // `keepOpen` the connection stays open after the status line.
    int SendRequest(const std::string& method, const std::string& path,
                    const std::string& extraHeader, bool keepOpen);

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

    // One header line (CR dropped, LF ends it); the bytes consumed, -n after
    // a receive error, what was read so far on time-out.
    int RecvLine(std::string& line, std::size_t maximum);

private:
    // Waits for `events` on the connection; FALSE on time-out or cancel.
    bool WaitFor(int fd, short events, int seconds);
    int Connect(const std::string& host, int port);
    bool SendAll(const std::string& data);
    // Up to `maximum` bytes of body (buffered header bytes first); 0 at the
    // close, -1 on error or time-out.
    long ReceiveBlock(char* buffer, std::size_t maximum);
    void Close();
    // TRUE when `more` bytes more leave the margin free on fd's disk.
    bool DiskAllows(int fd, long long more) const;
    bool ReadHeaders(long* contentLength, long* rangeStart, std::string* location);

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
    bool m_timedOut = false;
};

// One TCP connect with a deadline, to the proxy when its host is set, else
// to `host` (which may carry ":port", 80 by default). `cancelFd` readable
// ends the wait early when it is not -1.
bool CheckConnectivity(const std::string& host, const std::string& proxyHost, int proxyPort,
                       int seconds, int cancelFd = -1);

} // namespace kestrin
