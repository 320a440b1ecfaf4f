// PWD, CWD, CDUP and SIZE in normal mode, and the session's side of the path
// routine: the normal mode as data, the working path and folder.
#include <sys/stat.h>

#include "ClientPath.h"
#include "FtpEngine.h"
#include "OnLineClient.h"
#include "Snapshot.h"
#include "StringTable.h"
#include "TextFormat.h"

namespace bv {
namespace {

constexpr unsigned kTextBadArgument = 61283;
constexpr unsigned kTextAccessDenied = 61293;
constexpr unsigned kTextNotFound = 61294;
constexpr unsigned kTextCurrentDir = 61295;
constexpr unsigned kTextCdupFailed = 61322;
constexpr unsigned kTextCdupDone = 61323;
constexpr unsigned kTextDirChanged = 61324;
constexpr unsigned kTextCwdFailed = 61325;

// Paths longer than this are not taken as a current folder.
constexpr std::size_t kMaxPathLength = 4096;

std::string ToSlashes(std::string text) {
    for (auto& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

std::string ToBackslashes(std::string text) {
    for (auto& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

std::string COnLineClient::CurDir() const {
    std::lock_guard lock(m_identityLock);
    return m_strCurDir;
}

std::string COnLineClient::WorkingPath() const {
    std::lock_guard lock(m_identityLock);
    return m_strFilePath;
}

std::string COnLineClient::WorkingFolder() const {
    std::lock_guard lock(m_identityLock);
    return m_strPath;
}

std::string COnLineClient::TransferPath() const {
    std::lock_guard lock(m_identityLock);
    return m_strXferFile;
}

void COnLineClient::SetWorkingPaths(const std::string& path, const std::string& folder) {
    std::lock_guard lock(m_identityLock);
    m_strFilePath = path;
    m_strPath = folder;
}

CModeContext COnLineClient::NormalModeContext() const {
    CModeContext mode;
    {
        std::lock_guard lock(m_identityLock);
        mode.Root = m_strHome;
        mode.CurDir = m_strCurDir;
        mode.Rights = {RightsKind::User, m_strUserID};
    }
    mode.ShowVirtualFolders = true;
    return mode;
}

std::optional<CClientPath> COnLineClient::ResolvePath(const CModeContext& mode,
                                                      const std::string& argument) {
    auto path = ResolveClientPath(mode.Root, mode.CurDir, argument);
    if (path)
        SetWorkingPaths(path->Full, path->Folder);
    return path;
}

void COnLineClient::OnPWD(const std::string&) {
    const std::string shown = ToSlashes(CurDir());
    SetWorkingPaths(shown, WorkingFolder());
    ReplyText(FTP_PATH_CREATED,
              FormatText(res::LoadString(kTextCurrentDir).c_str(), shown.c_str()));
}

void COnLineClient::OnCDUP(const std::string&) {
    const std::string current = CurDir();
    if (current == "/" || current == "\\") {
        // Leaving the home upwards is the way into the group folder, which a
        // session cannot enter yet.
        Reply(FTP_FILE_UNAVAILABLE, kTextCdupFailed);
        return;
    }
    auto cut = current.rfind('\\');
    if (cut == std::string::npos)
        cut = current.rfind('/');
    if (cut == std::string::npos) {
        Reply(FTP_FILE_UNAVAILABLE, kTextCdupFailed);
        return;
    }
    {
        std::lock_guard lock(m_identityLock);
        m_strCurDir = cut == 0 ? std::string("\\") : current.substr(0, cut);
    }
    Reply(FTP_FILE_ACTION_OK, kTextCdupDone);
}

void COnLineClient::OnCWD(const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const std::string current = CurDir();
    if (argument == ".") {
        const std::string shown = ToSlashes(current);
        SetWorkingPaths(shown, WorkingFolder());
        ReplyText(FTP_FILE_ACTION_OK,
                  FormatText(res::LoadString(kTextDirChanged).c_str(), shown.c_str()));
        return;
    }
    if (argument == ".." || argument == "/../") {
        OnCDUP();
        return;
    }
    if (argument.find("...") != std::string::npos) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const bool toRoot = argument == "/" || argument == "\\";
    std::string named = argument;
    if (!toRoot && IsSeparator(named.back()))
        named.pop_back();
    const CModeContext mode = NormalModeContext();
    const auto path = ResolveClientPath(mode.Root, mode.CurDir, toRoot ? std::string("/") : named);
    if (!path || path->Full.size() > kMaxPathLength) {
        Reply(FTP_FILE_UNAVAILABLE, kTextCwdFailed);
        return;
    }
    // The working folder stays: CWD names no file.
    SetWorkingPaths(path->Full, WorkingFolder());
    if (!mode.Rights.Check(Settings(), path->Full, DIR_CHDIR)) {
        Reply(FTP_FILE_UNAVAILABLE, kTextAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return;
    }
    UniqueFd root = OpenRoot(mode.Root);
    struct stat status {};
    if (!root.valid() || !StatBeneath(root.get(), path->Relative, &status) ||
        !S_ISDIR(status.st_mode)) {
        Reply(FTP_FILE_UNAVAILABLE, kTextCwdFailed);
        return;
    }
    std::string next;
    if (toRoot || IsSeparator(named[0]))
        next = named;
    else if (mode.AtRoot())
        next = "\\" + named;
    else
        next = current + "\\" + named;
    // The folder text keeps what the client built, so it is bounded as a path is.
    if (next.size() > kMaxPathLength) {
        Reply(FTP_FILE_UNAVAILABLE, kTextCwdFailed);
        return;
    }
    {
        std::lock_guard lock(m_identityLock);
        m_strCurDir = ToBackslashes(next);
    }
    ReplyText(FTP_FILE_ACTION_OK,
              FormatText(res::LoadString(kTextDirChanged).c_str(), named.c_str()));
}

void COnLineClient::OnSIZE(const std::string& argument) {
    ReplyFileSize(NormalModeContext(), argument);
}

void COnLineClient::ReplyFileSize(const CModeContext& mode, const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const auto path = ResolvePath(mode, argument);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    if (!mode.Rights.Check(Settings(), path->Folder, DIR_LIST)) {
        Reply(FTP_FILE_UNAVAILABLE, kTextAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return;
    }
    UniqueFd root = OpenRoot(mode.Root);
    struct stat status {};
    if (!root.valid() || !StatBeneath(root.get(), path->Relative, &status)) {
        Reply(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return;
    }
    const unsigned long long size =
        S_ISDIR(status.st_mode) ? 0ULL : static_cast<unsigned long long>(status.st_size);
    ReplyText(FTP_FILE_STATUS, std::to_string(size));
}

} // namespace bv
