// The folder modes: their table, the dispatcher they share, entering and
// leaving them, and PWD, CWD and CDUP inside them. Everything else runs the
// normal mode's code with the mode's context.
#include "engine/modes/FolderModes.h"

#include <cctype>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/SessionCommandRows.h"
#include "engine/TextFormat.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// A group whose root lists its other members' homes.
constexpr int kRootShowsMembers = 1;
constexpr DWORD kModeLogFlags = LIF_SERVER | LIF_GROUP | LIF_USER;

std::string Replaced(std::string text, char from, char to) {
    for (auto& c : text)
        if (c == from)
            c = to;
    return text;
}

CFolderModeHandler* Handler(COnLineClient& client, SessionModeKind kind) {
    return client.FolderMode(kind);
}

void AddStay(COnLineClient& client, SessionTimeKind kind, const std::string& owner,
             std::time_t start) {
    IStatsSink* stats = client.Engine().Stats();
    if (!stats)
        return;
    const std::time_t now = std::time(nullptr);
    SessionTimeRecord record;
    record.Kind = kind;
    record.OwnerName = owner;
    record.UserID = client.Status().UserID();
    record.Start = start;
    record.End = now;
    record.Seconds = static_cast<int>(now - start);
    stats->AddSessionTime(record);
}

// The folder mode the session is in; the folder modes' rows run only there.
CFolderModeHandler& Mode(COnLineClient& client) {
    return *client.CurrentFolderMode();
}

// The folder modes' own command words, whose replies carry the mode's log
// flags; the session commands every mode shares join them.
constexpr CCommandRow kModePrintFolder{
    .Verb = "PWD",
    .Run = [](COnLineClient& c, const std::string&) { Mode(c).OnPWD(c); },
    .ModeReplies = true};
constexpr CCommandRow kModeFolderUp{
    .Verb = "CDUP",
    .Run = [](COnLineClient& c, const std::string&) { Mode(c).OnCDUP(c); },
    .ModeReplies = true};
constexpr CCommandRow kModeRemoveFolder{.Verb = "RMD",
                                        .Run =
                                            [](COnLineClient& c, const std::string& a) {
                                                c.Files().RemoveFolder(Mode(c).Context(),
                                                                       Mode(c).WithoutPrefix(a));
                                            },
                                        .ModeReplies = true,
                                        .Folder = EFolderArgument::Names};
constexpr CCommandRow kModeMakeFolder{.Verb = "MKD",
                                      .Run =
                                          [](COnLineClient& c, const std::string& a) {
                                              c.Files().MakeFolder(Mode(c).Context(),
                                                                   Mode(c).WithoutPrefix(a));
                                          },
                                      .ModeReplies = true,
                                      .Folder = EFolderArgument::Names};

constexpr std::array kModeOwnCommands{
    CCommandRow{
        .Verb = "SIZE",
        .Run = [](COnLineClient& c,
                  const std::string& a) { c.Navigation().ReplyFileSize(Mode(c).Context(), a); },
        .ModeReplies = true},
    CCommandRow{.Verb = "LIST",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Listings().ListFolder(Mode(c).Context(), a, ListKind::Long);
                    },
                .ModeReplies = true},
    CCommandRow{.Verb = "NLST",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Listings().ListFolder(Mode(c).Context(), a, ListKind::Names);
                    },
                .ModeReplies = true},
    CCommandRow{.Verb = "RETR",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Downloads().RetrieveFile(Mode(c).Context(), Mode(c).WithoutPrefix(a));
                    },
                .ModeReplies = true},
    CCommandRow{.Verb = "APPE",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Uploads().StoreFile(Mode(c).Context(), Mode(c).WithoutPrefix(a), true);
                    },
                .ModeReplies = true},
    CCommandRow{.Verb = "STOR",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Uploads().StoreFile(Mode(c).Context(), Mode(c).WithoutPrefix(a), false);
                    },
                .ModeReplies = true},
    kModePrintFolder,
    AliasOf("XPWD", kModePrintFolder),
    kModeFolderUp,
    AliasOf("XCUP", kModeFolderUp),
    CCommandRow{.Verb = "CWD",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnCWD(c, a); },
                .ModeReplies = true,
                .Folder = EFolderArgument::EntersOrLeaves},
    CCommandRow{.Verb = "XCWD",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnCWD(c, a); },
                .ModeReplies = true,
                .Folder = EFolderArgument::Enters},
    CCommandRow{.Verb = "RNFR",
                .Run = [](COnLineClient& c,
                          const std::string& a) { c.Files().RenameFrom(Mode(c).Context(), a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "RNTO",
                .Run = [](COnLineClient& c,
                          const std::string& a) { c.Files().RenameTo(Mode(c).Context(), a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "DELE",
                .Run =
                    [](COnLineClient& c, const std::string& a) {
                        c.Files().DeleteEntry(Mode(c).Context(), Mode(c).WithoutPrefix(a));
                    },
                .ModeReplies = true},
    kModeRemoveFolder,
    AliasOf("XRMD", kModeRemoveFolder),
    kModeMakeFolder,
    AliasOf("XMKD", kModeMakeFolder),
};

constexpr auto kModeCommands = JoinRows(kModeOwnCommands, kSessionCommandRows);

void EnterOtherHome(COnLineClient& client, std::string name) {
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    const CSettingsSnapshot& settings = client.Settings();
    const CUser* member = settings.Users.FindUser(name);
    // A home that is not set holds nothing to visit.
    if (!member || member->GroupName != client.Status().GroupName() || member->HomePath.empty()) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        return;
    }
    // The member's own address rules judge the visitor.
    if (!client.Engine().Clients().CheckUserIP(settings, name, client.Status().IP())) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kOtherIPDenied);
        client.PostSecureEvent(SEID_OTHER_IP_DENIED);
        return;
    }
    if (!CheckOtherHomeRight(settings, name, member->HomePath, DIR_CHDIR)) {
        client.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        client.PostSecureEvent(SEID_GROUP_FOLDER_RIGHTS);
        return;
    }
    CFolderModeHandler* other = Handler(client, SessionModeKind::OtherHome);
    if (!other)
        return;
    client.Status().SetMemberInfo(member->HomePath, name);
    other->Prime(member->HomePath, name, {}, false);
    client.Status().SetState(kSetBits, other->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    if (member->MaxQuota > 0)
        client.Thread().RequestUsedSpace(COnLineClientThread::kMemberHome);
    client.Control().SendMessageLines("250- ", member->LoginMsgText, member->LoginMsgFile);
    // Answered by the group folder, which the session is entering from.
    client.Control().ReplyFromMode(
        FTP_FILE_ACTION_OK, FormatText(res::LoadString(ids::kOtherEntered).c_str(), name.c_str()),
        ModeRow(SessionModeKind::Group).Tag);
    client.PostSecureEvent(SEID_OTHER_LOGIN);
    other->SetEntered(std::time(nullptr));
}

} // namespace

// Indexed by SessionModeKind.
const std::array<CModeRow, kSessionModeCount> kModeTable{{
    {SessionModeKind::Normal,
     "",
     0,
     0,
     false,
     SessionTimeKind::Account,
     ListOwnerKind::Account,
     "",
     PwdArgument::None,
     RightsKind::User,
     SEID_USER_FOLDER_RIGHTS,
     SEID_USER_FILE_RIGHTS,
     SEID_USER_DOWNLOAD,
     SEID_USER_UPLOAD,
     SEID_USER_APPEND,
     SEID_USER_DELETE,
     SEID_USER_FOLDER_QUOTA,
     CModeContext::AccountQuota::Own,
     TransferOwnerKind::Account,
     0,
     0,
     false,
     false,
     false,
     false},
    {SessionModeKind::Group,
     "[G] ",
     CS_GROUP_MODE,
     CS_GROUP_MODE,
     true,
     SessionTimeKind::Group,
     ListOwnerKind::Nobody,
     "[GROUP]:",
     PwdArgument::None,
     RightsKind::Group,
     SEID_GROUP_FOLDER_RIGHTS,
     SEID_GROUP_FILE_RIGHTS,
     SEID_GROUP_DOWNLOAD,
     SEID_GROUP_UPLOAD,
     SEID_GROUP_APPEND,
     SEID_GROUP_DELETE,
     SEID_GROUP_FOLDER_QUOTA,
     CModeContext::AccountQuota::None,
     TransferOwnerKind::Group,
     SEID_GROUP_LOGOUT,
     ids::kNormalEntered,
     true,
     true,
     true,
     false},
    {SessionModeKind::OtherHome,
     "[O] ",
     CS_GROUP_MODE | CS_OTHER_HOME,
     CS_OTHER_HOME,
     true,
     SessionTimeKind::Other,
     ListOwnerKind::ModeOwner,
     "[OTHER:%s]:",
     PwdArgument::Owner,
     RightsKind::OtherHome,
     SEID_OTHER_FOLDER_RIGHTS,
     SEID_OTHER_FILE_RIGHTS,
     SEID_OTHER_DOWNLOAD,
     SEID_OTHER_UPLOAD,
     SEID_OTHER_APPEND,
     SEID_OTHER_DELETE,
     SEID_OTHER_FOLDER_QUOTA,
     CModeContext::AccountQuota::Member,
     TransferOwnerKind::Other,
     SEID_OTHER_LOGOUT,
     ids::kGroupEntered,
     false,
     false,
     false,
     false},
    {SessionModeKind::Virtual,
     "[V] ",
     CS_VIRTUAL_MODE,
     CS_VIRTUAL_MODE,
     false,
     SessionTimeKind::Account,
     ListOwnerKind::Account,
     "[VTUAL:%s]:",
     PwdArgument::Name,
     RightsKind::User,
     SEID_USER_FOLDER_RIGHTS,
     SEID_USER_FILE_RIGHTS,
     SEID_USER_DOWNLOAD,
     SEID_USER_UPLOAD,
     SEID_USER_APPEND,
     SEID_USER_DELETE,
     SEID_USER_FOLDER_QUOTA,
     CModeContext::AccountQuota::None,
     TransferOwnerKind::Account,
     0,
     ids::kNormalEntered,
     false,
     false,
     false,
     true},
}};

const CModeRow& ModeRow(SessionModeKind kind) {
    return kModeTable[static_cast<std::size_t>(kind)];
}

const CModeRow& ModeRowOf(DWORD state) {
    for (const SessionModeKind kind : kModePrecedence) {
        const CModeRow& row = ModeRow(kind);
        if ((state & row.StateBits) == row.StateBits)
            return row;
    }
    return ModeRow(SessionModeKind::Normal);
}

CModeContext CFolderModeHandler::Context() const {
    CModeContext mode;
    std::lock_guard lock(m_lock);
    mode.Root = m_strRoot;
    mode.CurDir = m_strCurDir;
    mode.Rights = {m_row.Rights, m_strOwner};
    mode.FolderRightsEvent = m_row.FolderRightsEvent;
    mode.FileRightsEvent = m_row.FileRightsEvent;
    mode.DownloadEvent = m_row.DownloadEvent;
    mode.UploadEvent = m_row.UploadEvent;
    mode.AppendEvent = m_row.AppendEvent;
    mode.DeleteEvent = m_row.DeleteEvent;
    mode.FolderQuotaEvent = m_row.FolderQuotaEvent;
    // An upload that passes its limit in a folder mode was stopped by the folder's quota.
    mode.OverLimitEvent = m_row.FolderQuotaEvent;
    mode.QuotaOf = m_row.QuotaOf;
    mode.AutoRun = false;
    mode.RescanAfterRemoval = false;
    // Only the containment of the root limits a folder mode's paths.
    mode.RefuseThreeDots = false;
    mode.StatsKind = m_row.StatsKind;
    if (m_row.StatsKind != TransferOwnerKind::Account)
        mode.StatsOwner = m_strOwner;
    mode.LogFlags = kModeLogFlags;
    mode.ReportMissingFolder = false;
    if (m_row.ListOwner == ListOwnerKind::Nobody)
        mode.ListOwner = kNoListOwner;
    else if (m_row.ListOwner == ListOwnerKind::ModeOwner)
        mode.ListOwner = m_strOwner;
    if (m_row.ShowsMemberLines) {
        mode.MemberLinesGroup = m_strOwner;
        mode.ShowMemberLines = m_nRootShowID == kRootShowsMembers;
    }
    return mode;
}

CFolderModeView CFolderModeHandler::View() const {
    std::lock_guard lock(m_lock);
    return {m_strCurDir, m_strRoot, m_strOwner, m_strName};
}

void CFolderModeHandler::Prime(const std::string& root, const std::string& owner,
                               const std::string& name, bool toRoot) {
    std::lock_guard lock(m_lock);
    m_strRoot = root;
    m_strOwner = owner;
    m_strName = name;
    if (toRoot)
        m_strCurDir.assign(1, '\\');
}

std::string CFolderModeHandler::Owner() const {
    std::lock_guard lock(m_lock);
    return m_strOwner;
}

std::string CFolderModeHandler::Name() const {
    std::lock_guard lock(m_lock);
    return m_strName;
}

std::string CFolderModeHandler::CurDir() const {
    std::lock_guard lock(m_lock);
    return m_strCurDir;
}

void CFolderModeHandler::SetCurDir(const std::string& folder) {
    std::lock_guard lock(m_lock);
    m_strCurDir = folder;
}

std::span<const CCommandRow> CFolderModeHandler::Commands() const {
    return kModeCommands;
}

CDispatchStyle CFolderModeHandler::DispatchStyle() const {
    return {.LogFlags = kModeLogFlags, .Tag = m_row.Tag, .MasksPassword = false};
}

std::string CFolderModeHandler::PwdPrefix() const {
    std::lock_guard lock(m_lock);
    if (m_row.PwdShows == PwdArgument::Owner)
        return FormatText(m_row.PwdPrefix, m_strOwner.c_str());
    if (m_row.PwdShows == PwdArgument::Name)
        return FormatText(m_row.PwdPrefix, m_strName.c_str());
    return m_row.PwdPrefix;
}

std::string CFolderModeHandler::WithoutPrefix(const std::string& given) const {
    // A path as PWD shows it is taken back to the mode's own form.
    std::string argument = given;
    auto removePrefix = [&argument](const std::string& prefix) {
        if (const auto at = argument.find(prefix); at != std::string::npos)
            argument = argument.substr(at + prefix.size());
    };
    removePrefix(PwdPrefix());
    if (m_row.NamedFolder) {
        std::string named(1, '/');
        named.append(kVirtualMark).append(Name());
        removePrefix(named);
    }
    return argument;
}

void CFolderModeHandler::OnPWD(COnLineClient& client) {
    const std::string shown = Replaced(PwdPrefix() + CurDir(), '\\', '/');
    client.Navigation().ReplyCurrentDir(shown);
}

void CFolderModeHandler::OnCDUP(COnLineClient& client) {
    if (Context().AtRoot()) {
        LeaveAtRoot(client);
        return;
    }
    if (auto parent = client.Navigation().ParentFolder(CurDir()))
        SetCurDir(*parent);
}

void CFolderModeHandler::LeaveAtRoot(COnLineClient& client) {
    if (!client.Status().IsState(m_row.OwnBit)) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kCdupFailed);
        return;
    }
    // The mode is left before the reply, so a client that reads it finds its
    // place in the group free.
    client.Status().SetState(kClearBits, m_row.OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    client.Control().ReplyFromMode(FTP_FILE_ACTION_OK, res::LoadString(m_row.LeaveReply),
                                   m_row.Tag);
    if (m_row.RescanOnLeave) {
        const CUser* account = client.Settings().Users.FindUser(client.Status().UserID());
        if (account && account->MaxQuota > 0)
            client.Thread().RequestUsedSpace(COnLineClientThread::kOwnHome);
    }
    if (m_row.LeaveEvent != 0)
        client.PostSecureEvent(m_row.LeaveEvent);
    if (m_row.RecordsStay)
        AddStay(client, m_row.StayKind, Owner(), m_tEntered);
}

void CFolderModeHandler::OnCWD(COnLineClient& client, const std::string& given) {
    if (given.empty()) {
        client.Control().Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    if (given == ".." || given == "/../") {
        OnCDUP(client);
        return;
    }
    if (given != "." && given.find("...") != std::string::npos) {
        client.Control().Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    std::string argument = given;
    if (m_row.EntersMemberHomes) {
        if (const auto mark = argument.find(kGroupMark);
            mark != std::string::npos && mark + kGroupMark.size() < argument.size()) {
            EnterOtherHome(client, argument.substr(mark + kGroupMark.size()));
            return;
        }
    }
    argument = WithoutPrefix(argument);
    if (argument.empty()) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return;
    }
    if (auto next = client.Navigation().ChangeFolder(Context(), argument))
        SetCurDir(*next);
}

void InstallFolderModes(COnLineClient& client) {
    client.SetFolderMode(SessionModeKind::Group, std::make_unique<CGroupModeHandler>());
    client.SetFolderMode(SessionModeKind::OtherHome, std::make_unique<COtherHomeModeHandler>());
    client.SetFolderMode(SessionModeKind::Virtual, std::make_unique<CVirtualModeHandler>());
}

void EnterGroupMode(COnLineClient& client) {
    const CSettingsSnapshot& settings = client.Settings();
    const CUser* account = settings.Users.FindUser(client.Status().UserID());
    const CGroup* group = account ? settings.Groups.FindGroup(account->GroupName) : nullptr;
    CFolderModeHandler* handler = Handler(client, SessionModeKind::Group);
    if (!group || !handler) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kNeedAccount);
        return;
    }
    client.Status().SetHomeInfo(client.Status().HomePath(), group->GroupName, group->HomePath,
                                true);
    // A group without a folder has nothing to enter.
    if (group->GroupName.empty() || group->HomePath.empty()) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kCdupFailed);
        return;
    }
    // The session itself is counted once it is in the mode.
    if (!client.Engine().Clients().CheckGroupLimit(settings, group->GroupName)) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kGroupLimit);
        client.PostSecureEvent(SEID_GROUP_CONNECT_LIMIT);
        return;
    }
    if (!client.Engine().Clients().CheckGroupIP(settings, group->GroupName, client.Status().IP())) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kGroupIPDenied);
        client.PostSecureEvent(SEID_GROUP_IP_DENIED);
        return;
    }
    handler->Prime(group->HomePath, group->GroupName, {}, false);
    handler->SetRootShowID(group->RootShowID);
    client.Status().SetState(kSetBits, handler->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    SendGroupLoginMsg(client);
    client.Control().Reply(FTP_FILE_ACTION_OK, ids::kGroupEntered);
    client.PostSecureEvent(SEID_GROUP_LOGIN);
    handler->SetEntered(std::time(nullptr));
}

std::string VirtualFolderName(const std::string& given) {
    std::string name = Replaced(given, '\\', '/');
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

std::string FolderLastPart(const std::string& path) {
    std::string text = Replaced(path, '\\', '/');
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const auto cut = text.rfind('/');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string FindVirtualFolder(const COnLineClient& client, const std::string& name) {
    const CUser* account = client.Settings().Users.FindUser(client.Status().UserID());
    if (!account)
        return {};
    const std::string wanted = VirtualFolderName(name);
    if (wanted.empty())
        return {};
    for (const auto& entry : account->VirtualDir) {
        std::string path = Replaced(entry, '\\', '/');
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // An empty entry names no folder.
        if (path.empty() || path == "/")
            continue;
        if (EqualsNoCase(path, wanted) || EqualsNoCase(FolderLastPart(path), wanted))
            return entry;
    }
    return {};
}

void EnterVirtualMode(COnLineClient& client, const std::string& given) {
    const CSettingsSnapshot& settings = client.Settings();
    const std::string userId = client.Status().UserID();
    const CUser* account = settings.Users.FindUser(userId);
    CFolderModeHandler* handler = Handler(client, SessionModeKind::Virtual);
    const std::string name = VirtualFolderName(given);
    const std::string folder = account ? FindVirtualFolder(client, name) : std::string();
    if (!handler || folder.empty()) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        return;
    }
    if (!CheckUserDirRight(settings, userId, account->HomePath, DIR_CHDIR) ||
        !CheckUserDirRight(settings, userId, folder, DIR_CHDIR)) {
        client.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        client.PostSecureEvent(SEID_USER_FOLDER_RIGHTS);
        return;
    }
    handler->Prime(folder, userId, name, true);
    client.Status().SetState(kSetBits, handler->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    client.Control().ReplyText(
        FTP_FILE_ACTION_OK,
        FormatText(res::LoadString(ids::kVirtualEntered).c_str(), name.c_str()));
}

void EndFolderModeStays(COnLineClient& client) {
    // The innermost stay first: another member's home, then the group folder.
    const DWORD state = client.Status().State();
    for (const SessionModeKind kind : kModePrecedence) {
        const CModeRow& row = ModeRow(kind);
        if (!row.RecordsStay || (state & row.StateBits) != row.StateBits)
            continue;
        if (CFolderModeHandler* handler = Handler(client, kind))
            AddStay(client, row.StayKind, handler->Owner(), handler->Entered());
    }
}

CFolderModeView COnLineClient::ModeView() {
    if (CFolderModeHandler* handler = CurrentFolderMode())
        return handler->View();
    return {m_status.CurDir(), m_status.HomePath(), m_status.UserID(), {}};
}

void SendGroupLoginMsg(COnLineClient& client) {
    const CGroup* group = client.Settings().Groups.FindGroup(client.Status().GroupName());
    if (!group)
        return;
    client.LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER,
                          res::LoadString(ids::kSendGroupLoginMsg));
    client.Control().SendMessageLines("250- ", group->LoginMsgText, group->LoginMsgFile);
}

} // namespace bv
