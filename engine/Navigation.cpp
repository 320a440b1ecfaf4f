// PWD, CWD, CDUP and SIZE in normal mode, and the session's side of the path
// routine: the normal mode as data, the working path and folder.
#include <sys/stat.h>

#include <string_view>

#include "engine/ClientPath.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "engine/modes/FolderModes.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// Paths longer than this are not taken as a current folder.
constexpr std::size_t kMaxPathLength = 4096;

// Client-facing form: PWD and the '.' reply show the stored folder with '/' in place of every '\'.
std::string ToSlashes(std::string text) {
    for (auto& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// ChangeFolder stores its result in this form, so "/x/y" is kept as "\x\y" however the client
// wrote it.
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

// Builds the normal mode from the session's home path and current folder and from the normal row's
// rights, events and statistics kind. Rights are checked with the session's user id, Tag and
// StatsOwner stay empty, and ShowVirtualFolders is turned on for LIST at its root.
CModeContext COnLineClient::NormalModeContext() const {
    const CModeRow& row = ModeRow(SessionModeKind::Normal);
    CModeContext mode;
    mode.Root = m_status.HomePath();
    mode.CurDir = m_status.CurDir();
    mode.Rights = {row.Rights, m_status.UserID()};
    mode.FolderRightsEvent = row.FolderRightsEvent;
    mode.FileRightsEvent = row.FileRightsEvent;
    mode.DownloadEvent = row.DownloadEvent;
    mode.UploadEvent = row.UploadEvent;
    mode.AppendEvent = row.AppendEvent;
    mode.DeleteEvent = row.DeleteEvent;
    mode.FolderQuotaEvent = row.FolderQuotaEvent;
    mode.QuotaOf = row.QuotaOf;
    mode.StatsKind = row.StatsKind;
    mode.ShowVirtualFolders = true;
    return mode;
}

// Resolves against the mode's root and current folder. On success the full path and its folder
// become the session's working paths; on failure they stay as they were and the error is passed
// back.
Result<CClientPath> CNavigationCommands::ResolvePath(const CModeContext& mode,
                                                     const std::string& argument) {
    auto path = ResolveClientPath(mode.Root, mode.CurDir, argument);
    if (path)
        Status().SetWorkingPaths(path->Full, path->Folder);
    return path;
}

void CNavigationCommands::OnPWD(const std::string&) {
    // The working path shows the current folder; the working folder is kept.
    const std::string shown = ToSlashes(Status().CurDir());
    Status().SetWorkingPaths(shown, Status().WorkingFolder());
    ReplyCurrentDir(shown);
}

void CNavigationCommands::ReplyCurrentDir(const std::string& shown) {
    // The path stands between quotes: one inside it is doubled (RFC 959), so
    // the client reads the whole name.
    std::string quoted;
    quoted.reserve(shown.size());
    // For a folder /a"b the reply carries /a""b.
    for (const char c : shown) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    ReplyText(FTP_PATH_CREATED,
              FormatText(res::LoadString(ids::kCurrentDir).c_str(), quoted.c_str()));
}

void CNavigationCommands::OnCDUP(const std::string&) {
    const std::string current = Status().CurDir();
    if (current == "/" || current == "\\") {
        // Leaving the home upwards is the way into the group folder.
        EnterGroupMode(m_session);
        return;
    }
    // ParentFolder has already replied either way; the folder changes, and an update is posted,
    // only when a parent was found.
    if (auto parent = ParentFolder(current)) {
        Status().SetCurDir(*parent);
        PostUpdated();
    }
}

// Cuts at the last '\', or at the last '/' when there is none, and sends the reply itself. "\a\b"
// gives "\a", "\a" (cut at 0) gives the root "\", and text with no separator is refused.
std::optional<std::string> CNavigationCommands::ParentFolder(const std::string& current) {
    auto cut = current.rfind('\\');
    if (cut == std::string::npos)
        cut = current.rfind('/');
    if (cut == std::string::npos) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCdupFailed);
        return std::nullopt;
    }
    Reply(FTP_FILE_ACTION_OK, ids::kCdupDone);
    return cut == 0 ? std::string("\\") : current.substr(0, cut);
}

void CNavigationCommands::OnCWD(const std::string& argument) {
    // An empty argument is refused before any path work.
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    // '.' moves nothing and only restates the current folder.
    if (argument == ".") {
        KeepFolder(m_session.NormalModeContext());
        return;
    }
    // '..' and '/../' act as CDUP, including its step into the group mode at the home.
    if (argument == ".." || argument == "/../") {
        OnCDUP();
        return;
    }
    // Any run of three dots is refused before the path is resolved.
    if (argument.find("...") != std::string::npos) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    // The mark with a name enters that virtual folder; a bare mark names a
    // folder like any other text, which the path steps then look for.
    if (const auto mark = argument.find(kVirtualMark);
        mark != std::string::npos && mark + kVirtualMark.size() < argument.size()) {
        // Everything after the mark is handed on as the virtual folder's name.
        EnterVirtualMode(m_session, argument.substr(mark + kVirtualMark.size()));
        return;
    }
    // ChangeFolder replies in every case; the current folder is set only from a folder it
    // returned.
    if (auto next = ChangeFolder(m_session.NormalModeContext(), argument)) {
        Status().SetCurDir(*next);
        PostUpdated();
    }
}

void CNavigationCommands::KeepFolder(const CModeContext& mode) {
    // The folder does not change: the working path points at it and the reply shows it in '/'
    // form.
    const std::string shown = ToSlashes(mode.CurDir);
    Status().SetWorkingPaths(shown, Status().WorkingFolder());
    ReplyText(FTP_FILE_ACTION_OK,
              FormatText(res::LoadString(ids::kDirChanged).c_str(), shown.c_str()));
}

std::optional<std::string> CNavigationCommands::ChangeFolder(const CModeContext& mode,
                                                             const std::string& argument) {
    const std::string& current = mode.CurDir;
    if (argument.empty()) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return std::nullopt;
    }
    // Only a bare separator means the root. One trailing separator is dropped from anything else,
    // so "b/" and "b" resolve, and are stored, alike.
    const bool toRoot = argument == "/" || argument == "\\";
    std::string named = argument;
    if (!toRoot && IsSeparator(named.back()))
        named.pop_back();
    const auto path = ResolveClientPath(mode.Root, mode.CurDir, toRoot ? std::string("/") : named);
    if (!path || path->Full.size() > kMaxPathLength) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return std::nullopt;
    }
    // The working folder stays: CWD names no file.
    Status().SetWorkingPaths(path->Full, Status().WorkingFolder());
    // The change right is checked on the resolved path before the folder is looked at, so without
    // it the client is refused whether or not the folder exists; the refusal also posts the mode's
    // folder-rights event.
    if (!mode.Rights.Check(Settings(), path->Full, DIR_CHDIR)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return std::nullopt;
    }
    // The entry must exist beneath the mode's root and be a directory; a file or a missing entry
    // gets the same failure reply as a path that does not resolve.
    UniqueFd root = OpenRoot(mode.Root);
    struct stat status {};
    if (!root.valid() || !StatBeneath(root.get(), path->Relative, &status) ||
        !S_ISDIR(status.st_mode)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return std::nullopt;
    }
    // A name starting with a separator is taken whole. Otherwise it is joined to the current
    // folder: at the root "b" gives "\b", and from "\a" it gives "\a\b".
    std::string next;
    if (toRoot || IsSeparator(named[0]))
        next = named;
    else if (mode.AtRoot())
        next = "\\" + named;
    else
        next = current + "\\" + named;
    // The folder text keeps what the client built, so it is bounded as a path is.
    if (next.size() > kMaxPathLength) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return std::nullopt;
    }
    // The reply names the folder as the client wrote it, less any trailing separator, not in its
    // stored form.
    ReplyText(FTP_FILE_ACTION_OK,
              FormatText(res::LoadString(ids::kDirChanged).c_str(), named.c_str()));
    return ToBackslashes(next);
}

void CNavigationCommands::OnSIZE(const std::string& argument) {
    ReplyFileSize(m_session.NormalModeContext(), argument);
}

// An empty argument becomes an EINVAL error without being resolved. Any failure is answered here
// as a bad argument, so callers only need to return.
Result<CClientPath> CNavigationCommands::ResolveArgument(const CModeContext& mode,
                                                         const std::string& argument) {
    Result<CClientPath> path = argument.empty() ? Result<CClientPath>(Error{"argument", EINVAL})
                                                : ResolvePath(mode, argument);
    if (!path)
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
    return path;
}

void CNavigationCommands::ReplyFileSize(const CModeContext& mode, const std::string& argument) {
    const auto path = ResolveArgument(mode, argument);
    if (!path)
        return;
    // SIZE needs the list right on the folder that holds the name, not a right on the file.
    if (!mode.Rights.Check(Settings(), path->Folder, DIR_LIST)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return;
    }
    // A name with a trailing separator names no file.
    UniqueFd root = OpenRoot(mode.Root);
    struct stat status {};
    bool found =
        !path->NamesNoEntry() && root.valid() && StatBeneath(root.get(), path->Relative, &status);
    // A link has the size of what RETR sends for it: the file it leads to
    // inside the root, given the link right.
    if (!found && !path->NamesNoEntry() && root.valid() &&
        IsLinkBeneath(root.get(), path->Relative) &&
        mode.Rights.Check(Settings(), path->Folder, DIR_LINK)) {
        // Only the link's target, resolved inside the root, is measured; if the target does not
        // resolve or cannot be stat'ed, the name stays not found.
        const auto target = ResolveLinkBeneath(mode.Root, root.get(), *path);
        found = target && StatBeneath(root.get(), target->Relative, &status);
    }
    if (!found) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }
    // A folder is reported as size 0 rather than its stat size; the reply text is only the decimal
    // number.
    const unsigned long long size =
        S_ISDIR(status.st_mode) ? 0ULL : static_cast<unsigned long long>(status.st_size);
    ReplyText(FTP_FILE_STATUS, std::to_string(size));
}

} // namespace bv
