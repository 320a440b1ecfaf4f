#pragma once
// The server's question "is there a newer version?", answered from the same
// signed manifest the updater reads.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "updater/core/UpdateJob.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

class CCheckNewVersion {
public:
    // The answer: the text to show and 1 when a newer version exists, 0 when
    // not (a failed check answers 0 with its reason). Called on the
    // checker's own thread.
    using Answer = std::function<void(const std::string* text, int newer)>;

    CCheckNewVersion();
    ~CCheckNewVersion();

    // Proxy settings of the check; the proxy is used only when the flag is
    // set and the host is not empty.
    int m_bUseProxy = 0;
    std::string m_strProxyHost;
    int m_nProxyPort = 8080;
    SUpdateSource m_source;
    std::string m_strInstalledVersion;
    std::string m_strInstalledBuild;
    // The manifest's language section, and the language of the answer's text.
    std::uint16_t m_langId = kLangEnglish;
    std::uint16_t m_textLangId = kLangEnglish;
    int m_nReceiveWait = 15;

    // Starts the check of `session` on a thread of its own; FALSE when it was
    // stopped before or cannot start. `answer` is called once.
    bool IsExistNewVersion(Answer answer, const std::string& session);
    // Ends a running check at once; no answer follows.
    void CheckStop();
    // Opens the download page with the desktop's opener.
    bool GoDownloadPage();

    // The check itself, on the calling thread (what the thread runs).
    int Check(const std::string& session, std::string& text);

private:
    std::mutex m_lock;
    std::unique_ptr<CHttpDownloader> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stopped{false};
};

} // namespace kestrin
