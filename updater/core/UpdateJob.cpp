/*
 * Runs the update job on a detached worker thread that waits on a condition variable, where each
 * StartWork runs DoUpdate once and StopWork ends the loop. DoUpdate prepares the work folder,
 * fetches and verifies the signed manifest, keeps only the session of this installation, asks the
 * sink to close running copies, then downloads every listed file and checks it by SHA-256 and
 * inode before any action is applied in manifest order. A failing step calls End, which drops the
 * client and manifest and reports kReportEnded, so the caller only returns. m_stop is shared
 * across threads and read after each blocking call, and m_lock guards m_client against
 * CloseConnection.
 */
#include "updater/core/UpdateJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/TextCompare.h"
#include "platform/ThreadPriority.h"
#include "platform/UniqueFd.h"
#include "updater/core/ProgramLauncher.h"
#include "updater/core/UpdaterTexts.h"
#include "updater/core/Version.h"

namespace kestrin {

namespace {

// Fills one string into a printf-style key, e.g. "[%s][MainInfo]MaxSession" with m_prefix.
std::string Key(const char* format, const std::string& a) {
    return Format(format, a.c_str());
}

// With a number for "%04ld": entry 7 of the name "X" under "[%s%04ld]GetURL" becomes
// "[X0007]GetURL".
std::string Key(const char* format, const std::string& a, long n) {
    return Format(format, a.c_str(), n);
}

bool IsHttpUrl(const std::string& url) {
    return url.size() > 7 && bv::EqualsNoCase(url.substr(0, 7), "http://");
}

// At most `maximum` bytes of a file.
std::string ReadAll(const std::string& path, long maximum) {
    // An unopenable file leaves gcount at 0, so the result is empty.
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized to the bound and then cut to what was read, so a longer file is
    // truncated at `maximum` bytes.
    std::string bytes(static_cast<std::size_t>(maximum), '\0');
    in.read(bytes.data(), maximum);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

std::string LastSegment(const std::string& url) {
    std::size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The constructor is private so that every job is owned by a shared_ptr, which shared_from_this in
// Launch requires.
std::shared_ptr<CHTTPWorkThread> CHTTPWorkThread::Create(SJobSettings settings,
                                                         std::shared_ptr<IUpdateSink> sink) {
    return std::shared_ptr<CHTTPWorkThread>(
        new CHTTPWorkThread(std::move(settings), std::move(sink)));
}

CHTTPWorkThread::CHTTPWorkThread(SJobSettings settings, std::shared_ptr<IUpdateSink> sink)
    : m_settings(std::move(settings)), m_sink(std::move(sink)) {}

CHTTPWorkThread::~CHTTPWorkThread() = default;

bool CHTTPWorkThread::Launch() {
    try {
        // The lambda holds a shared_ptr to the job, so the job lives as long as the detached
        // thread does.
        std::thread([self = shared_from_this()] {
            bv::LowerThreadPriority();
            self->Run();
        }).detach();
    } catch (const std::system_error&) {
        // Thread creation reports failure as std::system_error, which becomes FALSE here.
        return false;
    }
    return true;
}

void CHTTPWorkThread::StartWork() {
    // The flag is set under m_eventLock so Run cannot check it and then wait past this notify.
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_startSignalled = true;
    m_event.notify_all();
}

void CHTTPWorkThread::StopWork() {
    // Set under the same lock as the start flag, so the wait in Run cannot miss it; m_stop is
    // atomic because other steps read it without the lock.
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_stop = true;
    m_event.notify_all();
}

void CHTTPWorkThread::CloseConnection() {
    // m_stop is set before the lock, so a client that OpenClient creates after this is closed at
    // once.
    m_stop = true;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_client)
        m_client->CloseConnection();
}

void CHTTPWorkThread::Run() {
    // Each start signal runs DoUpdate once; a start signalled during a run causes one more run;
    // m_finished turns TRUE only after a stop.
    while (!m_stop) {
        std::unique_lock<std::mutex> lock(m_eventLock);
        // The predicate covers spurious wakeups and a start or stop signalled before the wait
        // began.
        m_event.wait(lock, [this] { return m_startSignalled || m_stop; });
        if (m_stop)
            break;
        m_startSignalled = false;
        // The lock is released so StartWork and StopWork do not block for the length of the
        // update.
        lock.unlock();
        DoUpdate();
    }
    m_finished = true;
}

// The shared end of every failing step: the client is reset under m_lock so a concurrent
// CloseConnection never uses a destroyed client.
void CHTTPWorkThread::End(int code, const std::string* text) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_client.reset();
    }
    m_manifest.reset();
    m_sink->Status(code, 0, text);
}

void CHTTPWorkThread::DoUpdate() {
    // Per-run state is cleared so a second StartWork begins without the files, names or check path
    // of the first.
    m_files.clear();
    m_applied.clear();
    m_checkFilePath.clear();
    m_badName.clear();

    const std::string folder = m_settings.programDir + "/update";
    if (!PrepareFolder(folder))
        return;
    const std::string url = "http://" + m_settings.source.host + m_settings.source.manifestPath;
    Post(kReportPhase, 1);
    OpenClient();
    const std::string name = LastSegment(url);
    // A manifest that is signed but not as this program reads it.
    const std::string parseError = Format(Text(ids::kParseError), name.c_str());
    // Short-circuit order matters: sessions are checked only in a read manifest, and files are
    // listed only after sessions were pruned.
    if (!ReadManifest(url, folder, parseError) || !CheckSessions(parseError) ||
        !ListSessionFiles(parseError))
        return;
    std::string lastName;
    if (!DownloadSessionFiles(folder, lastName))
        return;
    // Downloads cover progress 6 to 50; applying covers 50 to 100.
    Post(kReportProgress, 50);
    Post(kReportPhase, 2);

    // A result of 0 ends the job with the download-failed text naming the last fetched file.
    if (ApplyUpdateActions() == 0) {
        std::string text = Format(Text(ids::kDownloadFailed), lastName.c_str());
        End(kReportEnded, &text);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_client.reset();
    }
    m_manifest.reset();
    Post(kReportProgress, 100);
    Post(kReportCompleted, 0);
}

bool CHTTPWorkThread::PrepareFolder(const std::string& folder) {
    // Without the program's folder the work folder would be "/update".
    const bool placed = !m_settings.programDir.empty() && m_settings.programDir[0] == '/';
    if (placed)
        ::mkdir(folder.c_str(), 0700);
    // What lies in the work folder is installed and run: a folder that
    // another user owns or may write to could hold files of theirs.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR;
    // ownership by the effective user and no group or other write bit are required too.
    if (!placed || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::string text = Format(Text(ids::kDownloadFailed), folder.c_str());
        End(kReportEnded, &text);
        return false;
    }
    // A manifest and signature left from an earlier run are removed before they are fetched again.
    const std::string manifestName = LastSegment(m_settings.source.manifestPath);
    ::unlink((folder + "/" + manifestName).c_str());
    ::unlink((folder + "/" + manifestName + ".sig").c_str());
    return true;
}

void CHTTPWorkThread::OpenClient() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Created under m_lock so CloseConnection sees either no client or a whole one; a stop
        // that came first closes the new client before its first transfer.
        m_client = std::make_unique<CHttpDownloader>();
        if (m_stop)
            m_client->CloseConnection();
    }
    m_client->SetReceiveWait(m_settings.receiveWait);
    m_client->SetDiskMargin(m_settings.diskMargin);
    m_client->SetTransferSink([this](int code, long value) { m_sink->Transfer(code, value); });
    if (m_settings.useProxy && !m_settings.proxyHost.empty())
        m_client->SetProxy(m_settings.proxyHost, m_settings.proxyPort);
}

bool CHTTPWorkThread::ReadManifest(const std::string& url, const std::string& folder,
                                   const std::string& parseError) {
    Post(kReportDownloading, 0, LastSegment(url));
    // Nothing of the manifest is read before its signature is checked.
    std::string manifestText;
    std::string error;
    bool verified = FetchSignedManifest(*m_client, url, folder, m_settings.source.publicKey,
                                        manifestText, error, TextLanguage());
    // A stop ends the job with no text, so only real failures show a message.
    if (m_stop || !verified) {
        End(kReportEnded, m_stop ? nullptr : &error);
        return false;
    }
    Post(kReportProgress, 2);

    // The lines read are the bytes whose signature was checked.
    m_manifest = std::make_unique<CUpdateManifest>();
    // A load result of 0 is taken as an unreadable manifest.
    if (m_manifest->LoadText(manifestText, "\t=") == 0) {
        End(kReportEnded, &parseError);
        return false;
    }
    std::optional<std::string> prefix =
        m_manifest->GetValue(Format("LANG_CODE[0x%04X]", m_settings.langId));
    if (!prefix || prefix->empty()) {
        End(kReportEnded, &parseError);
        return false;
    }
    m_prefix = *prefix;
    return true;
}

bool CHTTPWorkThread::CheckSessions(const std::string& parseError) {
    Post(kReportProgress, 4);
    int checked = CheckUpdateSessions();
    // -1 means an unsafe name held in m_badName; 0 means a malformed or incomplete entry.
    if (checked < 0) {
        std::string text = Format(Text(ids::kOutsideFolder), m_badName.c_str());
        End(kReportEnded, &text);
        return false;
    }
    if (checked == 0) {
        End(kReportEnded, &parseError);
        return false;
    }

    Post(kReportProgress, 6);
    CloseRunningCopies();
    int running = m_stop ? -1 : CloseRunningCopies();
    // A stop or a sink answering -1 ends the job without a text; any other nonzero count ends it
    // after ProgramsRunning with the already-running text.
    if (m_stop || running < 0) {
        End(kReportEnded, nullptr);
        return false;
    }
    if (running != 0) {
        m_sink->ProgramsRunning();
        std::string text = Text(ids::kAlreadyRunning);
        End(kReportEnded, &text);
        return false;
    }
    return true;
}

bool CHTTPWorkThread::ListSessionFiles(const std::string& parseError) {
    long sessions = 0;
    if (!m_manifest->GetInt(Key("[%s][MainInfo]MaxSession", m_prefix), sessions)) {
        End(kReportEnded, &parseError);
        return false;
    }
    // Slots of other sessions were removed by CheckUpdateSessions, so only this installation's
    // session adds files.
    for (long n = 1; n <= sessions; ++n) {
        std::optional<std::string> session =
            m_manifest->GetValue(Key("[%s][MainInfo]Session_%04ld", m_prefix, n));
        if (session && !session->empty() && AddSessionFiles(*session) < 0) {
            std::string text = Format(Text(ids::kSameFileTwice), m_badName.c_str());
            End(kReportEnded, &text);
            return false;
        }
    }
    return true;
}

bool CHTTPWorkThread::DownloadSessionFiles(const std::string& folder, std::string& lastName) {
    // Integer division spreads 44 points over the files: 4 files give 11 each and reach 50, while
    // 3 give 14 each and end at 48.
    long step = m_files.empty() ? 44 : (50 - 6) / static_cast<long>(m_files.size());
    long progress = 6;
    std::string firstFailed;
    for (SUpdateFile& file : m_files) {
        if (file.action == "RemoveContent")
            continue;
        lastName = file.name;
        Post(kReportDownloading, 0, file.name);
        if (m_stop) {
            End(kReportEnded, nullptr);
            return false;
        }
        long size = 0;
        std::string localPath;
        // The file is bounded by the size its signed manifest states.
        int result = m_client->Download(file.url, folder, size, localPath, false, file.size);
        if (m_stop) {
            End(kReportEnded, nullptr);
            return false;
        }
        // Too long and disk full end the job at once; other failures are collected and the loop
        // goes on.
        if (result == kHttpTooLong || result == kHttpDiskFull) {
            std::string text = DownloadError(result, file.name, TextLanguage());
            End(kReportEnded, &text);
            return false;
        }
        if (result >= 200 && result <= 299 && localPath != file.localPath) {
            // A redirect led to a file of another name.
            ::unlink(localPath.c_str());
            std::string text = Format(Text(ids::kOutsideFolder), file.url.c_str());
            End(kReportEnded, &text);
            return false;
        }
        // Only a 2xx result counts as a download that arrived.
        if (result >= 200 && result <= 299) {
            if (!CheckDownloadedFile(file)) {
                // A damaged or altered file is not kept for a later resume.
                ::unlink(localPath.c_str());
                std::string text = Format(Text(ids::kFileAltered), file.name.c_str());
                End(kReportEnded, &text);
                return false;
            }
            progress += step;
            Post(kReportProgress, progress);
        } else {
            Post(kReportFileFailed, 0, Format(Text(ids::kDownloadFailed), file.name.c_str()));
            if (firstFailed.empty())
                firstFailed = file.name;
            // A failed file is reported, its name is kept if it is the first, and a 300 ms pause
            // precedes the next file.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    if (!firstFailed.empty()) {
        // Nothing is applied unless every file of the session arrived.
        std::string text = Format(Text(ids::kDownloadFailed), firstFailed.c_str());
        End(kReportEnded, &text);
        return false;
    }
    return true;
}

bool CHTTPWorkThread::CheckDownloadedFile(SUpdateFile& file) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO in the file's
    // place from blocking the open.
    bv::UniqueFd fd(::open(file.localPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !FileMatchesSha256(fd.get(), file.sha256))
        return false;
    // The device and inode come from the same descriptor that was hashed, so they name the bytes
    // that were checked.
    file.checkedDevice = info.st_dev;
    file.checkedInode = info.st_ino;
    return true;
}

namespace {

// The download whose hash was checked is still in its place, as this user's
// file that no one else may write.
bool StillTheCheckedFile(const SUpdateFile& file) {
    struct stat info {};
    // lstat makes a link fail S_ISREG; st_nlink of 1 rejects an inode that also has another name;
    // device and inode must match those recorded after hashing.
    return ::lstat(file.localPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid() && info.st_nlink == 1 &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_dev == file.checkedDevice &&
           info.st_ino == file.checkedInode;
}

} // namespace

int CHTTPWorkThread::CloseRunningCopies() {
    std::vector<SRunningProgram> confirmed;
    // Blocks until the sink has the user's answers; m_checkFilePath is the program of the last
    // session accepted by CheckUpdateSessions.
    int found = m_sink->CloseRunningPrograms(m_checkFilePath, confirmed);
    // The waits for the programs' end run here, so the dialog stays live
    // and its Stop ends them.
    for (const SRunningProgram& program : confirmed) {
        if (m_stop)
            break;
        // The stop predicate lets a stop end each wait early instead of after closeWaitMs.
        CloseProgram(program, m_settings.closeWaitMs, [this] { return m_stop.load(); });
    }
    return m_stop ? -1 : found;
}

// Slots naming another session, matched without case, and sessions lacking a check name, version,
// build, entry name or count are removed from the manifest. For the matching session, the
// installed check file's FileVersion and PrivateBuild are compared with the manifest; if the file
// is unloadable or not older, its GetURL and Action keys are removed so AddSessionFiles skips
// them. Otherwise each entry must have an http URL ending in a plain name, or -1 results.
int CHTTPWorkThread::CheckUpdateSessions() {
    CUpdateManifest& manifest = *m_manifest;
    long sessions = 0;
    if (!manifest.GetInt(Key("[%s][MainInfo]MaxSession", m_prefix), sessions))
        return 0;
    for (long n = 1; n <= sessions; ++n) {
        std::string slot = Key("[%s][MainInfo]Session_%04ld", m_prefix, n);
        std::optional<std::string> name = manifest.GetValue(slot);
        if (!name || name->empty())
            continue;
        if (!bv::EqualsNoCase(*name, m_settings.session)) {
            manifest.RemoveKey(slot);
            continue;
        }
        auto present = [&](const char* format) -> std::optional<std::string> {
            std::optional<std::string> value = manifest.GetValue(Key(format, *name));
            if (!value || value->empty())
                return std::nullopt;
            return value;
        };
        std::optional<std::string> checkName = present("[UpdateSessionChkFName]%s");
        std::optional<std::string> version = present("[UpdateSessionVersion]%s");
        std::optional<std::string> build = present("[UpdateSessionBuild]%s");
        std::optional<std::string> entryName = present("[UpdateSessionName]%s");
        long count = 0;
        if (!checkName || !version || !build || !entryName ||
            !manifest.GetInt(Key("[UpdateSessionCount]%s", *name), count)) {
            // A session that cannot be compared is skipped whole, or its
            // files would be listed without any check.
            manifest.RemoveKey(slot);
            continue;
        }
        auto removeEntries = [&] {
            for (long i = 1; i <= count; ++i) {
                manifest.RemoveKey(Key("[%s%04ld]GetURL", *entryName, i));
                manifest.RemoveKey(Key("[%s%04ld]Action", *entryName, i));
            }
        };
        // The check name must be a plain name so the path stays inside programDir.
        if (!IsPlainFileName(*checkName)) {
            m_badName = *checkName;
            return -1;
        }
        m_checkFilePath = m_settings.programDir + "/" + *checkName;
        CFileVersionInfo info;
        if (!info.Load(m_checkFilePath)) {
            removeEntries();
            continue;
        }
        if (!IsNewer(*version, *build, info.GetValue("FileVersion"),
                     info.GetValue("PrivateBuild"))) {
            removeEntries();
            continue;
        }
        for (long i = 1; i <= count; ++i) {
            std::string fileUrl =
                manifest.GetValue(Key("[%s%04ld]GetURL", *entryName, i)).value_or("");
            std::string fileAction =
                manifest.GetValue(Key("[%s%04ld]Action", *entryName, i)).value_or("");
            if (fileUrl.empty() || fileAction.empty())
                continue;
            if (!IsHttpUrl(fileUrl) || !IsPlainFileName(LastSegment(fileUrl))) {
                m_badName = fileUrl;
                return -1;
            }
            // A file that is fetched needs its hash and its size.
            std::string hash =
                manifest.GetValue(Key("[%s%04ld]SHA256", *entryName, i)).value_or("");
            std::string size = manifest.GetValue(Key("[%s%04ld]Size", *entryName, i)).value_or("");
            // A fetched entry needs a 64-character hash and a size of 1 to 15 digits, e.g.
            // "1048576" passes but "12k" or an empty size returns 0.
            if (fileAction != "RemoveContent" &&
                (hash.size() != 64 || size.empty() ||
                 size.find_first_not_of("0123456789") != std::string::npos || size.size() > 15))
                return 0;
        }
    }
    return 1;
}

// Entries whose action or URL is empty, including those CheckUpdateSessions removed, are skipped.
// A URL already listed is kept once, at its first place. The result is the total listed so far,
// not this session's count.
long CHTTPWorkThread::AddSessionFiles(const std::string& session) {
    long count = 0;
    if (!m_manifest->GetInt(Key("[UpdateSessionCount]%s", session), count))
        return 0;
    std::string entryName =
        m_manifest->GetValue(Key("[UpdateSessionName]%s", session)).value_or("");
    if (entryName.empty())
        return 0;
    for (long i = 1; i <= count; ++i) {
        auto value = [&](const char* key) {
            return m_manifest->GetValue(Key(key, entryName, i)).value_or("");
        };
        SUpdateFile file;
        file.action = value("[%s%04ld]Action");
        file.url = value("[%s%04ld]GetURL");
        if (file.action.empty() || file.url.empty())
            continue;
        file.name = LastSegment(file.url);
        bool fetched = file.action != "RemoveContent";
        bool listed = false;
        for (const SUpdateFile& known : m_files) {
            listed = listed || known.url == file.url;
            // Two files fetched to one local name would overwrite each other.
            if (fetched && known.url != file.url && known.action != "RemoveContent" &&
                known.name == file.name) {
                m_badName = file.name;
                return -1;
            }
        }
        if (listed)
            continue;
        // Only fetched files carry a hash and size; a "RemoveContent" entry keeps size -1.
        if (fetched) {
            file.sha256 = value("[%s%04ld]SHA256");
            file.size = LeadingNumber(value("[%s%04ld]Size"));
        }
        // The same folder that PrepareFolder checked and the downloader was given.
        file.localPath = m_settings.programDir + "/update/" + file.name;
        m_files.push_back(std::move(file));
    }
    return static_cast<long>(m_files.size());
}

bool FetchSignedManifest(CHttpDownloader& client, const std::string& url, const std::string& folder,
                         const std::string& publicKey, std::string& text, std::string& error,
                         std::uint16_t langId) {
    const std::string name = LastSegment(url);
    long size = 0;
    std::string manifestPath;
    // Both the manifest and its signature must be 2xx; the manifest is also bounded by
    // kMaxManifestBytes.
    int result = client.Download(url, folder, size, manifestPath, true, kMaxManifestBytes);
    if (result < 200 || result > 299) {
        error = DownloadError(result, name, langId);
        return false;
    }
    std::string signaturePath;
    result = client.Download(url + ".sig", folder, size, signaturePath, true, kMaxSignatureBytes);
    // Only a too-long or disk-full signature download gets its own text; any other failure falls
    // into the not-signed text below.
    if (result == kHttpTooLong || result == kHttpDiskFull) {
        error = DownloadError(result, name + ".sig", langId);
        return false;
    }
    // The same bytes are verified and returned, so the caller parses exactly what the signature
    // covers.
    text = ReadAll(manifestPath, kMaxManifestBytes);
    if (result < 200 || result > 299 ||
        !VerifySignature(text, ReadAll(signaturePath, kMaxSignatureBytes), publicKey)) {
        error = Format(Text(ids::kNotSigned, langId), name.c_str());
        return false;
    }
    return true;
}

// Two result codes have their own texts; every other code gives the generic download-failed text.
std::string DownloadError(int result, const std::string& name, std::uint16_t langId) {
    if (result == kHttpTooLong)
        return Format(Text(ids::kDownloadTooLarge, langId), name.c_str());
    if (result == kHttpDiskFull)
        return Format(Text(ids::kNoDiskSpace, langId), name.c_str());
    return Format(Text(ids::kDownloadFailed, langId), name.c_str());
}

namespace {

class CJobLauncher : public CProgramLauncher {
public:
    explicit CJobLauncher(IUpdateSink& sink) : m_sink(sink) {}
    void ReportError(int error, const std::string& command) override {
        // The command, a CRLF, then the system's text for `error`, or "Unknown error." when it is
        // 0.
        m_sink.LaunchFailed(command + "\r\n" + (error ? std::strerror(error) : "Unknown error."));
    }

private:
    IUpdateSink& m_sink;
};

// A file that is only opened, not waited for, may fail to open without a
// word: the entry still counts as applied.
class CQuietLauncher : public CProgramLauncher {
public:
    void ReportError(int, const std::string&) override {}
};

// A verified file that is to run gets the mode of a program.
void MakeRunnable(const std::string& path) {
    // Only an ELF image or a "#!" script is made 0755; any other file keeps its mode.
    if (IsRunnableFile(path))
        ::chmod(path.c_str(), 0755);
}

} // namespace

int CHTTPWorkThread::ApplyUpdateActions() {
    std::size_t n = m_files.size();
    // 50 points over n entries: 4 give 12 each, so applying ends at 98 and DoUpdate posts 100.
    long step = n == 0 ? 50 : 50 / static_cast<long>(n);
    long progress = 50;
    long sessions = 0;
    if (!m_manifest->GetInt(Key("[%s][MainInfo]MaxSession", m_prefix), sessions))
        return 0;
    CJobLauncher launcher(*m_sink);
    CQuietLauncher opener;
    // A file that a later entry moves into place is replaced by that one
    // rename instead of being deleted first, so the old program stays until
    // the new one stands in its place. Only a later move does this: a
    // removal that follows the move of its name deletes the file.
    std::map<std::string, std::size_t> lastMove;
    // Maps each name to its last MoveContent entry, e.g. [Remove a, Move a] gives a→1, so the
    // removal at 0 skips the unlink and the move at 1 replaces the file; [Move a, Remove a] gives
    // a→0, and the removal at 1 deletes it.
    for (std::size_t i = 0; i < n; ++i) {
        if (m_files[i].action == "MoveContent")
            lastMove[m_files[i].name] = i;
    }
    std::set<std::string> removed;
    // Every action runs on the file of its own entry.
    for (std::size_t i = 0; i < n; ++i) {
        const SUpdateFile& file = m_files[i];
        const std::string& local = file.localPath;
        const std::string target = m_settings.programDir + "/" + file.name;
        const std::string& action = file.action;
        Post(kReportApplying, 0, file.name);
        // A file is run or installed only as the inode whose hash was
        // checked; one put in its place since then fails as a missing one.
        const bool checked = action != "RemoveContent" && StillTheCheckedFile(file);
        if (action == "ShellExecute" || action == "ShellExecute_SelfExit") {
            if (checked) {
                MakeRunnable(local);
                // Not waited for; a failure to start stays silent through CQuietLauncher.
                opener.Execute(local, {}, "", false);
            }
            if (action == "ShellExecute_SelfExit") {
                // The updater closes: no completion counts this file.
                Post(kReportEnded, 0);
                m_sink->SelfExit();
                return 0;
            }
        } else if (action == "ShellExecute_Wait") {
            if (checked) {
                MakeRunnable(local);
                launcher.Execute(local, {}, "", true);
            } else {
                // A replaced file is reported as a missing one.
                launcher.ReportError(ENOENT, local);
            }
        } else if (action == "MoveContent" && checked) {
            struct stat old {};
            bool replace = removed.count(file.name) > 0;
            // An existing regular target passes on its permission bits; a new file gets 0755 when
            // runnable, else 0644.
            bool hadOld = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
            ::chmod(local.c_str(),
                    hadOld ? (old.st_mode & 07777) : (IsRunnableFile(local) ? 0755 : 0644));
            // After an earlier removal of this name, a plain rename replaces the target in one
            // step; otherwise RENAME_NOREPLACE leaves an existing target untouched.
            if (replace)
                ::rename(local.c_str(), target.c_str());
            else
                ::renameat2(AT_FDCWD, local.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        } else if (action == "RemoveContent") {
            // Recorded even when the unlink is skipped, so a later move of this name replaces the
            // target.
            removed.insert(file.name);
            auto move = lastMove.find(file.name);
            if (move == lastMove.end() || move->second < i)
                ::unlink(target.c_str());
        }
        progress += step;
        Post(kReportProgress, progress);
        m_applied.push_back(file.name);
    }
    return 1;
}

} // namespace kestrin
