// RNFR, RNTO, DELE, RMD and MKD, in normal mode and with a mode given as
// data. Every change is made beneath the mode's root without passing through
// a symbolic link; renames never replace an existing name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ClientPath.h"
#include "engine/FileMove.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "engine/UsedSpaceWalk.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr mode_t kNewFolderMode = 0755;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string WithoutTrailingSeparator(std::string text) {
    if (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
    return text;
}

// The folder that holds the entry, opened beneath the root.
// Invalid, with errno set, when it cannot be opened.
UniqueFd OpenParent(int rootFd, const CClientPath& path) {
    auto parent = OpenBeneath(rootFd, path.FolderRelative, O_PATH | O_DIRECTORY);
    return parent ? std::move(*parent) : UniqueFd();
}

// Status of the entry itself (a symbolic link is an entry of its own). A name
// with a pattern character never exists.
bool StatEntry(int parentFd, const CClientPath& path, struct stat* status) {
    if (parentFd < 0 || path.IsRoot() || path.Relative.find_first_of("*?") != std::string::npos)
        return false;
    return ::fstatat(parentFd, path.Name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

void CFileCommands::OnRNFR(const std::string& argument) {
    RenameFrom(m_session.NormalModeContext(), argument);
}
void CFileCommands::OnRNTO(const std::string& argument) {
    RenameTo(m_session.NormalModeContext(), argument);
}
void CFileCommands::OnDELE(const std::string& argument) {
    DeleteEntry(m_session.NormalModeContext(), argument);
}
void CFileCommands::OnRMD(const std::string& argument) {
    RemoveFolder(m_session.NormalModeContext(), argument);
}
void CFileCommands::OnMKD(const std::string& argument) {
    MakeFolder(m_session.NormalModeContext(), argument);
}

void CFileCommands::RenameFrom(const CModeContext& mode, const std::string& argument) {
    const auto path = m_session.Navigation().ResolveArgument(mode, argument);
    if (!path)
        return;
    if (!mode.Rights.Check(Settings(), path->Folder, DIR_WRITE)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    // The root is never moved, and a name with a trailing separator names no
    // entry: both read as missing here.
    UniqueFd root = OpenRoot(mode.Root);
    UniqueFd parent = root.valid() && !path->IsRoot() ? OpenParent(root.get(), *path) : UniqueFd();
    struct stat status {};
    if (path->NamesNoEntry() || !StatEntry(parent.get(), *path, &status)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kNoSuchEntry);
        return;
    }
    m_strRenameRoot = mode.Root;
    m_strRenameFrom = path->Full;
    m_renameRights = mode.Rights;
    Reply(FTP_PENDING_FURTHER, ids::kReadyForName);
    SetOption(kSetBits, OPT_RNFR_PENDING);
}

void CFileCommands::RenameTo(const CModeContext& mode, const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        SetOption(kClearBits, OPT_RNFR_PENDING);
        return;
    }
    const std::string sourceRoot = m_strRenameRoot;
    const std::string sourcePath = m_strRenameFrom;
    if (!IsOption(OPT_RNFR_PENDING) || sourcePath.empty()) {
        Reply(FTP_BAD_SEQUENCE, ids::kBadSequence);
        SetOption(kClearBits, OPT_RNFR_PENDING);
        return;
    }
    const auto path = m_session.Navigation().ResolvePath(mode, argument);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument); // the rename stays pending
        return;
    }
    auto endRename = [this] {
        m_strRenameRoot.clear();
        m_strRenameFrom.clear();
        SetOption(kClearBits, OPT_RNFR_PENDING);
    };
    if (!mode.Rights.Check(Settings(), path->Folder, DIR_WRITE)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        endRename();
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    const auto source = MakeClientPath(sourceRoot, sourcePath);
    UniqueFd fromRoot = OpenRoot(sourceRoot);
    UniqueFd fromParent = source && fromRoot.valid() && !source->IsRoot()
                              ? OpenParent(fromRoot.get(), *source)
                              : UniqueFd();
    struct stat status {};
    if (!source || !StatEntry(fromParent.get(), *source, &status)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kNoSuchEntry);
        endRename();
        return;
    }
    CMoveReservation reserved;
    if (!MayMoveAway(mode, *source, status, *path, reserved)) {
        endRename();
        return;
    }
    // A read-only source moves as well; it is not made read-only again,
    // whatever becomes of the move.
    AllowOwnerWritingBeneath(fromRoot.get(), source->Relative);
    UniqueFd toRoot = OpenRoot(mode.Root);
    UniqueFd toParent =
        toRoot.valid() && !path->IsRoot() ? OpenParent(toRoot.get(), *path) : UniqueFd();
    int error = EINVAL; // the root and names a client may not create
    bool moved = false;
    if (toParent.valid() && IsCreatableName(path->Name)) {
        moved = ::renameat2(fromParent.get(), source->Name.c_str(), toParent.get(),
                            path->Name.c_str(), RENAME_NOREPLACE) == 0;
        if (!moved && errno == EXDEV)
            moved =
                MoveAcrossFileSystems(fromParent.get(), source->Name, toParent.get(), path->Name,
                                      [this] { return m_session.Thread().IsEnding(); });
        error = errno;
    } else if (!toParent.valid() && !path->IsRoot()) {
        error = errno;
    }
    EndReservation(reserved, moved);
    if (!moved) {
        Engine().ReportOSCallError(ECODE_MOVE_REN, error, sourcePath);
        Reply(FTP_FILE_UNAVAILABLE, ids::kRenameError);
        endRename();
        return;
    }
    AllowOwnerWritingBeneath(toRoot.get(), path->Relative);
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessFileOrDir));
    endRename();
    Reply(FTP_FILE_ACTION_OK, ids::kRenamed);
}

bool CFileCommands::MayMoveAway(const CModeContext& mode, const CClientPath& source,
                                const struct stat& status, const CClientPath& target,
                                CMoveReservation& reserved) {
    const CSettingsSnapshot& settings = Settings();
    // Rules follow paths: a folder that a rule names, or holds a folder a
    // rule names, would leave those rules behind.
    if (S_ISDIR(status.st_mode) && HasRuleAtOrBelow(settings, source.Full)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return false;
    }
    // Within its folder an entry is only renamed. Taken elsewhere it leaves
    // its folder's rules, as a deletion does, and fills the new folder; it
    // can be read there, so its folder must let it be read as well.
    if (source.Folder == target.Folder)
        return true;
    if (!m_renameRights.Check(settings, source.Folder, DIR_DELETE) ||
        !m_renameRights.Check(settings, source.Folder, DIR_READ)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return false;
    }
    // A file counts in the new folder's quota, held in the folder's shared
    // measure while it moves; a folder brings no file into it.
    const std::optional<int> quota = mode.Rights.FolderQuotaMB(settings, target.Folder);
    bool fits = quota.has_value();
    if (quota && *quota > 0) {
        auto space = Engine().FolderSpaces().MeasuredFolder(target.Folder);
        const auto used = static_cast<unsigned long long>(space->Used());
        fits = MBLeftUnderQuota(*quota, used) > 0;
        if (fits && S_ISREG(status.st_mode)) {
            fits = space->ReserveWhole(*quota, status.st_size);
            if (fits)
                reserved.Folder = {std::move(space), status.st_size};
        }
    }
    if (!fits) {
        Reply(FTP_STORAGE_EXCEEDED, ids::kStorageExceeded);
        PostSecureEvent(mode.FolderQuotaEvent);
        return false;
    }
    return FitsAccountQuota(mode, source, status, reserved);
}

bool CFileCommands::FitsAccountQuota(const CModeContext& mode, const CClientPath& source,
                                     const struct stat& status, CMoveReservation& reserved) {
    if (mode.QuotaOf == CModeContext::AccountQuota::None)
        return true;
    // What already lies in the home is counted in its measure.
    if (MakeClientPath(mode.Root, source.Full))
        return true;
    const bool member = mode.QuotaOf == CModeContext::AccountQuota::Member;
    const CUser* account = Settings().Users.FindUser(member ? mode.Rights.Name : Status().UserID());
    if (!account || account->MaxQuota <= 0)
        return true;
    long long bytes = 0;
    if (S_ISREG(status.st_mode))
        bytes = status.st_size;
    else if (S_ISDIR(status.st_mode))
        bytes = static_cast<long long>(std::min<std::uintmax_t>(
            UsedBytesBeneath(source.Full, [this] { return m_session.Thread().IsEnding(); }),
            LLONG_MAX));
    bool fits = false;
    if (member) {
        // The visited home as measured when it was entered.
        fits = bytes <=
               (static_cast<long long>(account->MaxQuota) - Status().OtherUsedMB()) * kBytesPerMB;
    } else {
        // Held in the account's shared measure, so the account's uploads
        // running meanwhile cannot take the same room.
        auto space = Engine().AccountSpaces().Of(Status().UserID());
        if (!space->IsMeasured())
            space->Measured(static_cast<std::uintmax_t>(Status().UsedMB()) * kBytesPerMB,
                            space->BeginMeasure());
        fits = space->ReserveWhole(account->MaxQuota, bytes);
        if (fits)
            reserved.Account = {std::move(space), bytes};
    }
    if (!fits) {
        Reply(FTP_STORAGE_EXCEEDED, ids::kStorageExceeded);
        PostSecureEvent(member ? SEID_OTHER_ACCOUNT_QUOTA : SEID_USER_ACCOUNT_QUOTA);
        return false;
    }
    reserved.Measure = true;
    reserved.Member = member;
    return true;
}

void CFileCommands::EndReservation(CMoveReservation& reserved, bool moved) {
    for (CMoveReservation::CHeld* held : {&reserved.Folder, &reserved.Account}) {
        if (!held->Space)
            continue;
        if (moved)
            held->Space->Settle(held->Bytes);
        else
            held->Space->Release(held->Bytes);
        held->Space.reset();
    }
    // The measure counts the entry from now on; the home's next scan takes
    // its place.
    if (moved && reserved.Measure)
        m_session.Thread().RequestUsedSpace(reserved.Member ? COnLineClientThread::kMemberHome
                                                            : COnLineClientThread::kOwnHome);
}

void CFileCommands::DeleteEntry(const CModeContext& mode, const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    const std::string named = mode.WithoutPrefix(argument);
    const auto path = m_session.Navigation().ResolvePath(mode, named);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    const std::string failed =
        FormatText(res::LoadString(ids::kDeleteFailed).c_str(), named.c_str());
    // The root is never removed; a trailing separator names no entry to
    // delete, nor does a mode's prefix alone (the current folder followed by
    // a separator).
    UniqueFd root = OpenRoot(mode.Root);
    UniqueFd parent = root.valid() && !path->IsRoot() ? OpenParent(root.get(), *path) : UniqueFd();
    struct stat status {};
    if (named.empty() || path->NamesNoEntry() || !StatEntry(parent.get(), *path, &status)) {
        ReplyText(FTP_FILE_UNAVAILABLE, failed);
        return;
    }
    const CSettingsSnapshot& settings = Settings();
    if (S_ISDIR(status.st_mode)) {
        if (!mode.Rights.Check(settings, path->Folder, DIR_RMDIR)) {
            Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
            PostSecureEvent(mode.FolderRightsEvent);
            return;
        }
        if (::unlinkat(parent.get(), path->Name.c_str(), AT_REMOVEDIR) != 0) {
            Engine().ReportOSCallError(ECODE_FOLDER_DELETE, errno, path->Full);
            ReplyText(FTP_FILE_UNAVAILABLE, failed);
            return;
        }
        LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessDir));
        Reply(FTP_FILE_ACTION_OK, ids::kDeleted);
        PostSecureEvent(mode.DeleteEvent);
        return;
    }
    if (!mode.Rights.Check(settings, path->Folder, DIR_DELETE)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessFile));
    if (::unlinkat(parent.get(), path->Name.c_str(), 0) != 0) {
        Engine().ReportOSCallError(ECODE_FILE_DELETE, errno, path->Full);
        ReplyText(FTP_FILE_UNAVAILABLE, failed);
        return;
    }
    Reply(FTP_FILE_ACTION_OK, ids::kDeleted);
    PostSecureEvent(mode.DeleteEvent);
    RemeasureAfterRemoval(mode);
}

void CFileCommands::RemeasureAfterRemoval(const CModeContext& mode) {
    if (!mode.RescanAfterRemoval)
        return;
    const CUser* account = Settings().Users.FindUser(Status().UserID());
    if (account && account->MaxQuota > 0)
        m_session.Thread().RequestUsedSpace(COnLineClientThread::kOwnHome);
}

std::optional<CClientPath> CFileCommands::FolderTarget(const CModeContext& mode,
                                                       const std::string& argument, DWORD right) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return std::nullopt;
    }
    auto path = m_session.Navigation().ResolvePath(
        mode, mode.WithoutPrefix(WithoutTrailingSeparator(argument)));
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return std::nullopt;
    }
    if (!mode.Rights.Check(Settings(), path->Folder, right)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FolderRightsEvent);
        return std::nullopt;
    }
    return *path;
}

void CFileCommands::RemoveFolder(const CModeContext& mode, const std::string& argument) {
    const auto path = FolderTarget(mode, argument, DIR_RMDIR);
    if (!path)
        return;
    UniqueFd root = OpenRoot(mode.Root);
    UniqueFd parent = root.valid() && !path->IsRoot() ? OpenParent(root.get(), *path) : UniqueFd();
    int error = path->IsRoot() ? EBUSY : errno; // the root is never removed
    bool removed = false;
    if (parent.valid()) {
        error = EINVAL; // a pattern names no folder
        if (path->Relative.find_first_of("*?") == std::string::npos) {
            removed = ::unlinkat(parent.get(), path->Name.c_str(), AT_REMOVEDIR) == 0;
            error = errno;
        }
    }
    if (!removed) {
        Engine().ReportOSCallError(ECODE_FOLDER_DELETE, error, path->Full);
        Reply(FTP_FILE_UNAVAILABLE, ids::kRmdFailed);
        return;
    }
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessDir));
    Reply(FTP_FILE_ACTION_OK, ids::kRmdDone);
    PostSecureEvent(mode.DeleteEvent);
    RemeasureAfterRemoval(mode);
}

void CFileCommands::MakeFolder(const CModeContext& mode, const std::string& argument) {
    const auto path = FolderTarget(mode, argument, DIR_MKDIR);
    if (!path)
        return;
    UniqueFd root = OpenRoot(mode.Root);
    UniqueFd parent = root.valid() && !path->IsRoot() ? OpenParent(root.get(), *path) : UniqueFd();
    int error = path->IsRoot() ? EEXIST : errno;
    bool made = false;
    if (parent.valid()) {
        error = EINVAL; // a name a client may not create
        if (IsCreatableName(path->Name)) {
            made = ::mkdirat(parent.get(), path->Name.c_str(), kNewFolderMode) == 0;
            error = errno;
        }
    }
    if (!made) {
        Engine().ReportOSCallError(ECODE_FOLDER_CREATE, error, path->Full);
        Reply(FTP_FILE_UNAVAILABLE, ids::kMkdFailed);
        return;
    }
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessDir));
    Reply(FTP_PATH_CREATED, ids::kMkdDone);
}

} // namespace bv
