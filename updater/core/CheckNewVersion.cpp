/*
 * Checks on a worker thread whether the update manifest lists a newer version for a session, and
 * opens the download page. IsExistNewVersion starts one thread that runs Check and passes its text
 * and result (1 when newer, else 0) to the answer, unless CheckStop ran meanwhile. CheckStop and
 * Check share m_client under m_lock, so a stop before or during the download reaches the
 * connection. The destructor stops, then joins.
 */
#include "updater/core/CheckNewVersion.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/TextCompare.h"
#include "updater/core/ProgramLauncher.h"
#include "updater/core/UpdaterTexts.h"
#include "updater/core/Version.h"

namespace kestrin {

CCheckNewVersion::CCheckNewVersion() = default;

CCheckNewVersion::~CCheckNewVersion() {
    // Stopping first lets a blocked download end, so the join does not wait out the transfer.
    CheckStop();
    if (m_thread.joinable())
        m_thread.join();
}

bool CCheckNewVersion::IsExistNewVersion(Answer answer, const std::string& session) {
    // One check per object: after a stop, or once a thread was started, the call returns false and
    // the answer is never called.
    if (m_stopped || m_thread.joinable())
        return false;
    m_thread = std::thread([this, answer = std::move(answer), session] {
        std::string text;
        int newer = Check(session, text);
        // The answer runs on the worker thread, not on the caller's.
        if (!m_stopped)
            answer(&text, newer);
    });
    return true;
}

void CCheckNewVersion::CheckStop() {
    m_stopped = true;
    // Pairs with the client's creation below: a stop that comes before the client exists is seen
    // through m_stopped there.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_client)
        m_client->CloseConnection();
}

bool CCheckNewVersion::GoDownloadPage() {
    CProgramLauncher launcher;
    pid_t pid = 0;
    {
        std::vector<std::string> arguments{m_source.downloadPage};
        pid = static_cast<pid_t>(launcher.Execute("xdg-open", arguments, "", false));
    }
    // True only when the launcher reported a positive process id.
    return pid > 0;
}

int CCheckNewVersion::Check(const std::string& session, std::string& text) {
    auto fail = [&](const std::string& why) {
        // Every failure returns 0, as "up to date" does; only the text tells them apart.
        text = Format(Text(ids::kCheckFailed, m_textLangId), why.c_str());
        return 0;
    };
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrin-check.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder passed to
    // FetchSignedManifest.
    if (!::mkdtemp(pattern.data()))
        return fail("mkdtemp");
    // Removes the folder and its contents on every return path; removal errors are ignored.
    struct SCleanup {
        std::string folder;
        ~SCleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{pattern};

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_client = std::make_unique<CHttpDownloader>();
        // A stop that came before the client existed closes it at once, so the stop is not lost.
        if (m_stopped)
            m_client->CloseConnection();
    }
    m_client->SetReceiveWait(m_nReceiveWait);
    if (m_bUseProxy && !m_strProxyHost.empty())
        m_client->SetProxy(m_strProxyHost, m_nProxyPort);
    const std::string url = "http://" + m_source.host + m_source.manifestPath;
    const std::string name = LastSegment(url);
    std::string manifestText;
    std::string error;
    if (!FetchSignedManifest(*m_client, url, pattern, m_source.publicKey, manifestText, error,
                             m_textLangId))
        return fail(error);

    CUpdateManifest manifest;
    std::string parseError = Format(Text(ids::kParseError, m_textLangId), name.c_str());
    if (manifest.LoadText(manifestText) == 0)
        return fail(parseError);
    // With m_langId 1042 the key is "LANG_CODE[0x0412]"; its value prefixes the MainInfo keys.
    std::string prefix = manifest.GetValue(Format("LANG_CODE[0x%04X]", m_langId)).value_or("");
    long sessions = 0;
    if (prefix.empty() ||
        !manifest.GetInt(Format("[%s][MainInfo]MaxSession", prefix.c_str()), sessions))
        return fail(parseError);
    // Keys run Session_0001 up to MaxSession; zero or a negative count skips the loop and reports
    // up to date.
    for (long n = 1; n <= sessions; ++n) {
        std::string listed =
            manifest.GetValue(Format("[%s][MainInfo]Session_%04ld", prefix.c_str(), n))
                .value_or("");
        // Names match without regard to case, and the first match decides.
        if (listed.empty() || !bv::EqualsNoCase(listed, session))
            continue;
        std::string version =
            manifest.GetValue(Format("[UpdateSessionVersion]%s", listed.c_str())).value_or("");
        std::string build =
            manifest.GetValue(Format("[UpdateSessionBuild]%s", listed.c_str())).value_or("");
        // A missing build is allowed; a missing version is a parse failure.
        if (version.empty())
            return fail(parseError);
        if (IsNewer(version, build, m_strInstalledVersion, m_strInstalledBuild)) {
            text = Format(Text(ids::kNewerVersion, m_textLangId), version.c_str());
            return 1;
        }
        text = Format(Text(ids::kUpToDate, m_textLangId), m_strInstalledVersion.c_str());
        return 0;
    }
    // A program the manifest does not list has nothing newer.
    text = Format(Text(ids::kUpToDate, m_textLangId), m_strInstalledVersion.c_str());
    return 0;
}

} // namespace kestrin
