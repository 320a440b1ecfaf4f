#pragma once
// The update job: fetches and verifies the manifest, picks the session of
// this installation, closes its running copies, downloads and verifies the
// session's files and only then applies their actions.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updater/core/HttpDownloader.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/UpdateManifest.h"
#include "updater/core/Verify.h"

namespace kestrin {

// Where updates come from and whom to trust.
struct SUpdateSource {
    std::string host = "update.norvask.com"; // may carry ":port"
    std::string manifestPath = "/software/new_softinfo.ini";
    std::string publicKey = kDefaultUpdatePublicKey;
    std::string downloadPage = "http://www.norvask.com/";
};

// Bounds of what the update host may send before anything of it is checked:
// a manifest of a few dozen lines, and a signature of 64 bytes (or their
// base64 text). Each file is bounded by the size its signed manifest states.
inline constexpr long kMaxManifestBytes = 256 * 1024;
inline constexpr long kMaxSignatureBytes = 1024;

// Report codes of Status().
enum EJobReport {
    kReportDownloading = 1,
    kReportPhase = 2,
    kReportProgress = 3,
    kReportEnded = 4,
    kReportCompleted = 5,
    kReportApplying = 6,
    kReportFileFailed = 7,
};

// How the job reaches its dialog. Every call but CloseRunningPrograms must
// return at once; that one waits for the user's answers.
class IUpdateSink {
public:
    virtual ~IUpdateSink() = default;
    // `text` is null where a report carries no text.
    virtual void Status(int code, long value, const std::string* text) = 0;
    virtual void Transfer(int code, long value) = 0;
    // Asks about the running copies of `checkFilePath`; the number of copies
    // found, and in `confirmed` those the user agreed to close. The job
    // closes them itself and waits for their end on its own thread. A sink
    // that can no longer ask answers -1.
    virtual int CloseRunningPrograms(const std::string& checkFilePath,
                                     std::vector<SRunningProgram>& confirmed) = 0;
    virtual void ProgramsRunning() = 0;
    // The updater is to close (after a "ShellExecute_SelfExit" action).
    virtual void SelfExit() = 0;
    virtual void LaunchFailed(const std::string& message) = 0;
};

struct SJobSettings {
    std::string programDir; // the updater's own folder, without a trailing "/"
    std::string session;
    SUpdateSource source;
    bool useProxy = false;
    std::string proxyHost;
    int proxyPort = 8080;
    std::uint16_t langId = 0x0409;
    int receiveWait = 15;
    long long diskMargin = kDefaultDiskMargin;
    // How long a closed program is given to end, after its EXIT request and
    // again after SIGTERM.
    int closeWaitMs = 10000;
};

// One file of the chosen session, as its manifest entry names it.
struct SUpdateFile {
    std::string url;
    std::string name; // the URL's last segment
    std::string action;
    std::string sha256;
    long size = -1; // bytes, as the manifest states; -1 for "RemoveContent"
    std::string localPath;
    // The file whose hash was checked, by its device and inode.
    std::uint64_t checkedDevice = 0;
    std::uint64_t checkedInode = 0;
};

class CHTTPWorkThread : public std::enable_shared_from_this<CHTTPWorkThread> {
public:
    static std::shared_ptr<CHTTPWorkThread> Create(SJobSettings settings,
                                                   std::shared_ptr<IUpdateSink> sink);
    ~CHTTPWorkThread();

    // Starts the worker, which waits for StartWork or StopWork. The worker
    // keeps the job alive until it ends, so a job the dialog has given up on
    // ends on its own.
    bool Launch();
    void StartWork();
    void StopWork();
    // Breaks a running transfer at once.
    void CloseConnection();
    bool Finished() const { return m_finished; }

    // The job itself, on the calling thread.
    void DoUpdate();

    const std::vector<std::string>& Applied() const { return m_applied; }
    const std::vector<SUpdateFile>& Files() const { return m_files; }

private:
    CHTTPWorkThread(SJobSettings settings, std::shared_ptr<IUpdateSink> sink);
    void Run();
    void End(int code, const std::string* text);
    // The steps of DoUpdate, in order. One that fails ends the job itself
    // (End) and answers FALSE; `parseError` is the text of a manifest that
    // cannot be read.
    bool PrepareFolder(const std::string& folder);
    void OpenClient();
    bool ReadManifest(const std::string& url, const std::string& folder,
                      const std::string& parseError);
    // The session of this installation, and no running copy of its program.
    bool CheckSessions(const std::string& parseError);
    bool ListSessionFiles(const std::string& parseError);
    // `lastName` is the last file it fetched.
    bool DownloadSessionFiles(const std::string& folder, std::string& lastName);
    // 1 done, 0 malformed, -1 an unsafe name (in m_badName).
    int CheckUpdateSessions();
    // The number of files listed; -1 when two fetched files share a name
    // (in m_badName).
    long AddSessionFiles(const std::string& session);
    // Hashes the downloaded file through one descriptor and remembers which
    // inode it was.
    bool CheckDownloadedFile(SUpdateFile& file);
    // Asks the dialog about the running copies of the checked program and
    // closes those it confirms; the number found, -1 after a stop.
    int CloseRunningCopies();
    int ApplyUpdateActions();
    void Post(int code, long value) { m_sink->Status(code, value, nullptr); }
    void Post(int code, long value, const std::string& text) { m_sink->Status(code, value, &text); }

    SJobSettings m_settings;
    std::shared_ptr<IUpdateSink> m_sink;
    std::mutex m_lock; // the client's life against CloseConnection
    std::unique_ptr<CHttpDownloader> m_client;
    std::unique_ptr<CUpdateManifest> m_manifest;
    std::string m_prefix;
    std::vector<SUpdateFile> m_files;
    std::vector<std::string> m_applied;
    std::string m_checkFilePath;
    std::string m_badName;

    std::mutex m_eventLock;
    std::condition_variable m_event;
    bool m_startSignalled = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
};

// The text after the last "/" of a URL.
std::string LastSegment(const std::string& url);

// Fetches the manifest at `url` and its signature (URL + ".sig") into
// `folder`, each within its bound, and checks the signature with
// `publicKey`. TRUE with the manifest's bytes in `text`; FALSE with the
// message, in the language `langId`, in `error`.
bool FetchSignedManifest(CHttpDownloader& client, const std::string& url, const std::string& folder,
                         const std::string& publicKey, std::string& text, std::string& error,
                         std::uint16_t langId);

// The message of a failed download of `name`, in the language `langId`.
std::string DownloadError(int result, const std::string& name, std::uint16_t langId);

} // namespace kestrin
