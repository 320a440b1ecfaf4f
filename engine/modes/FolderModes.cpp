// The folder modes: their table, the members their classes share, entering
// and leaving them, and PWD, CWD and CDUP inside them. The other commands run
// the normal mode's code with the mode's context.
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
// The same flags go into every mode context built by Context() and into the dispatch style, so the
// folder modes' commands and replies are logged alike for the server, the group and the user.
constexpr DWORD kModeLogFlags = LIF_SERVER | LIF_GROUP | LIF_USER;

// The text is taken by value and changed in place. It turns every backslash of a stored folder
// into a slash before it is shown or compared: "\docs\a" becomes "/docs/a".
std::string Replaced(std::string text, char from, char to) {
    for (auto& c : text)
        if (c == from)
            c = to;
    return text;
}

// This is null when no handler was installed for the kind; every caller checks for that before
// using it.
CFolderModeHandler* Handler(COnLineClient& client, SessionModeKind kind) {
    return client.FolderMode(kind);
}

void AddStay(COnLineClient& client, SessionTimeKind kind, const std::string& owner,
             std::time_t start) {
    // Without a statistics sink no stay is recorded, and the caller is not told.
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
    // The stay runs from the moment the mode was entered to now: entered at 1000 and left at 1090
    // gives 90 seconds, narrowed to int.
    record.Seconds = static_cast<int>(now - start);
    stats->AddSessionTime(record);
}

// The text in front of the folder a mode's PWD shows.
std::string PwdPrefixOf(const CModeRow& row, const std::string& owner, const std::string& name) {
    // The other-home row formats its prefix with the owner and the virtual row with the folder's
    // name. The group row shows neither, so its "[GROUP]:" is returned as it stands.
    if (row.PwdShows == PwdArgument::Owner)
        return FormatText(row.PwdPrefix, owner.c_str());
    if (row.PwdShows == PwdArgument::Name)
        return FormatText(row.PwdPrefix, name.c_str());
    return row.PwdPrefix;
}

// The file a transfer names, without the mode's prefixes. A prefix alone
// names the folder the client is in, which is no file to send or write: it
// is refused as such, not as a missing argument.
std::string TransferTarget(const CModeContext& mode, const std::string& given) {
    // For example, with the prefix "[GROUP]:", a given "[GROUP]:" leaves "" and becomes ".". An
    // empty argument stays empty, so the shared code still sees a missing argument.
    std::string named = mode.WithoutPrefix(given);
    if (named.empty() && !given.empty())
        named = ".";
    return named;
}

// The folder mode the session is in; the folder modes' rows run only there.
CFolderModeHandler& Mode(COnLineClient& client) {
    return *client.CurrentFolderMode();
}

// The folder modes' own command words, run by the handler of the mode the
// session is in; their replies carry the mode's log flags. The session
// commands every mode shares join them.
constexpr CCommandRow kModePrintFolder{
    .Verb = "PWD",
    .Run = [](COnLineClient& c, const std::string&) { Mode(c).OnPWD(); },
    .ModeReplies = true};
// This row is named so that XCUP can be made from it by AliasOf; RMD and MKD below are named for
// the same reason.
constexpr CCommandRow kModeFolderUp{
    .Verb = "CDUP",
    .Run = [](COnLineClient& c, const std::string&) { Mode(c).OnCDUP(); },
    .ModeReplies = true};
constexpr CCommandRow kModeRemoveFolder{
    .Verb = "RMD",
    .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnRMD(a); },
    .ModeReplies = true,
    .Folder = EFolderArgument::Names};
constexpr CCommandRow kModeMakeFolder{
    .Verb = "MKD",
    .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnMKD(a); },
    .ModeReplies = true,
    .Folder = EFolderArgument::Names};

// Every row forwards to the handler of the mode the session is in. CWD and XCWD both run OnCWD but
// declare different folder kinds: EntersOrLeaves and Enters.
constexpr std::array kModeOwnCommands{
    CCommandRow{.Verb = "SIZE",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnSIZE(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "LIST",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnLIST(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "NLST",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnNLST(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "RETR",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnRETR(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "APPE",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnAPPE(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "STOR",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnSTOR(a); },
                .ModeReplies = true},
    kModePrintFolder,
    AliasOf("XPWD", kModePrintFolder),
    kModeFolderUp,
    AliasOf("XCUP", kModeFolderUp),
    CCommandRow{.Verb = "CWD",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnCWD(a); },
                .ModeReplies = true,
                .Folder = EFolderArgument::EntersOrLeaves},
    CCommandRow{.Verb = "XCWD",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnCWD(a); },
                .ModeReplies = true,
                .Folder = EFolderArgument::Enters},
    CCommandRow{.Verb = "RNFR",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnRNFR(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "RNTO",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnRNTO(a); },
                .ModeReplies = true},
    CCommandRow{.Verb = "DELE",
                .Run = [](COnLineClient& c, const std::string& a) { Mode(c).OnDELE(a); },
                .ModeReplies = true},
    kModeRemoveFolder,
    AliasOf("XRMD", kModeRemoveFolder),
    kModeMakeFolder,
    AliasOf("XMKD", kModeMakeFolder),
};

// Commands() returns this one joined table for every folder mode handler. The mode's own rows come
// first, then the shared session rows.
constexpr auto kModeCommands = JoinRows(kModeOwnCommands, kSessionCommandRows);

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

// The table is indexed by the enum's value. Its rows must stay in the order Normal, Group,
// OtherHome, Virtual.
const CModeRow& ModeRow(SessionModeKind kind) {
    return kModeTable[static_cast<std::size_t>(kind)];
}

// The first row in kModePrecedence whose state bits are all set in `state` wins. A session in
// another member's home holds CS_GROUP_MODE and CS_OTHER_HOME, so it also satisfies the group row;
// the order of kModePrecedence decides between them. A state that matches no row gets the normal
// row.
const CModeRow& ModeRowOf(DWORD state) {
    for (const SessionModeKind kind : kModePrecedence) {
        const CModeRow& row = ModeRow(kind);
        if ((state & row.StateBits) == row.StateBits)
            return row;
    }
    return ModeRow(SessionModeKind::Normal);
}

CModeContext CFolderModeHandler::Context() const {
    // The context is a copy taken under the lock. A command works on the mode as it was when the
    // copy was made, so later changes to the current folder do not reach it.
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
    // For a row whose transfers count for the account, StatsOwner keeps its default.
    if (m_row.StatsKind != TransferOwnerKind::Account)
        mode.StatsOwner = m_strOwner;
    mode.LogFlags = kModeLogFlags;
    mode.ReportMissingFolder = false;
    // A row of kind Account leaves ListOwner at the context's default. Nobody stores kNoListOwner,
    // and ModeOwner uses the mode's owner.
    if (m_row.ListOwner == ListOwnerKind::Nobody)
        mode.ListOwner = kNoListOwner;
    else if (m_row.ListOwner == ListOwnerKind::ModeOwner)
        mode.ListOwner = m_strOwner;
    // Member lines are shown only when the group's RootShowID, set by EnterGroupMode, equals
    // kRootShowsMembers (1).
    if (m_row.ShowsMemberLines) {
        mode.MemberLinesGroup = m_strOwner;
        mode.ShowMemberLines = m_nRootShowID == kRootShowsMembers;
    }
    // The PWD prefix is always the first prefix. A named-folder row adds a second one, "/" +
    // kVirtualMark + the folder's name, and WithoutPrefix applies them in this order.
    mode.Prefixes.push_back(PwdPrefixOf(m_row, m_strOwner, m_strName));
    if (m_row.NamedFolder)
        mode.Prefixes.push_back("/" + std::string(kVirtualMark) + m_strName);
    return mode;
}

// Each prefix is searched for anywhere in the argument, and everything up to the end of its first
// match is erased. With "[GROUP]:", "[GROUP]:/docs/a.txt" becomes "/docs/a.txt" and "x[GROUP]:y"
// becomes "y". An argument without a prefix is unchanged.
std::string CModeContext::WithoutPrefix(std::string argument) const {
    for (const std::string& prefix : Prefixes)
        if (const auto at = argument.find(prefix); at != std::string::npos)
            argument.erase(0, at + prefix.size());
    return argument;
}

// The five fields are copied under one lock, so they come from the same moment.
CFolderModeView CFolderModeHandler::View() const {
    std::lock_guard lock(m_lock);
    return {m_strCurDir, m_strRoot, m_strOwner, m_strName, m_strPath};
}

// The root, owner and name are always replaced. The current folder is reset to "\" only when
// toRoot is set (virtual entry); the group and other-home entries pass false, so the current
// folder stays as it was. m_strPath is not touched.
void CFolderModeHandler::Prime(const std::string& root, const std::string& owner,
                               const std::string& name, bool toRoot) {
    std::lock_guard lock(m_lock);
    m_strRoot = root;
    m_strOwner = owner;
    m_strName = name;
    if (toRoot)
        m_strCurDir.assign(1, '\\');
}

// This snapshot is what RestoreFields puts back. The row and the client are not part of it.
CFolderModeHandler::CSavedFields CFolderModeHandler::SavedFields() const {
    std::lock_guard lock(m_lock);
    return {m_strPath, m_strCurDir, m_strRoot, m_strOwner, m_strName, m_nRootShowID, m_tEntered};
}

void CFolderModeHandler::RestoreFields(const CSavedFields& saved) {
    std::lock_guard lock(m_lock);
    m_strPath = saved.Path;
    m_strCurDir = saved.CurDir;
    m_strRoot = saved.Root;
    m_strOwner = saved.Owner;
    m_strName = saved.Name;
    m_nRootShowID = saved.RootShowID;
    m_tEntered = saved.Entered;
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

// Callers pass the folder as Navigation returned it, in the mode's own form with backslashes;
// OnPWD turns these into slashes when it shows the folder.
void CFolderModeHandler::SetCurDir(const std::string& folder) {
    std::lock_guard lock(m_lock);
    m_strCurDir = folder;
}

std::span<const CCommandRow> CFolderModeHandler::Commands() const {
    return kModeCommands;
}

// The tag comes from the row ("[G] ", "[O] " or "[V] "). Passwords are not masked in a folder
// mode's log lines.
CDispatchStyle CFolderModeHandler::DispatchStyle() const {
    return {.LogFlags = kModeLogFlags, .Tag = m_row.Tag, .MasksPassword = false};
}

std::string CFolderModeHandler::PwdPrefix() const {
    std::lock_guard lock(m_lock);
    return PwdPrefixOf(m_row, m_strOwner, m_strName);
}

// This builds a whole context, taking the lock, just to read its prefixes.
std::string CFolderModeHandler::WithoutPrefix(const std::string& given) const {
    return Context().WithoutPrefix(given);
}

bool CFolderModeHandler::Reply(int code, unsigned textId) {
    return ReplyText(code, res::LoadString(textId));
}

bool CFolderModeHandler::ReplyText(int code, const std::string& text) {
    // Also after the mode has been left by the command it answers, the reply
    // is the mode's: tagged as such and in the group's log.
    return Client().Control().ReplyFromMode(code, text, m_row.Tag);
}

void CFolderModeHandler::DispatchCommand() {
    // Qualifying the name with bv:: reaches the free dispatcher; without it, the call would find
    // this member function and recurse into itself.
    bv::DispatchCommand(Client(), *this);
}

// The shared code leaves its resolved path in the session's working path. This wrapper borrows
// that slot for one command and then gives it back.
template <typename Run> void CFolderModeHandler::Resolving(Run run) {
    // The shared code resolves into the session's working path; in a folder
    // mode that path is the mode's own, and the session's stays as its normal
    // mode left it.
    CSessionStatus& status = Client().Status();
    // For example, the session's "/home/x" is saved, cleared for the run, and put back afterwards.
    // A run that resolved "/grp/docs" leaves that path in m_strPath.
    const std::string sessionPath = status.WorkingPath();
    // The slot is cleared so that an empty result means this run resolved nothing. In that case
    // m_strPath keeps its earlier value.
    status.SetWorkingPaths({}, status.WorkingFolder());
    run(Context());
    const std::string resolved = status.WorkingPath();
    status.SetWorkingPaths(sessionPath, status.WorkingFolder());
    if (!resolved.empty()) {
        std::lock_guard lock(m_lock);
        m_strPath = resolved;
    }
}

void CFolderModeHandler::OnPWD() {
    // For example, the group prefix "[GROUP]:" with the current folder "\docs" shows
    // "[GROUP]:/docs". The shown text also becomes the mode's working path.
    const std::string shown = Replaced(PwdPrefix() + CurDir(), '\\', '/');
    {
        std::lock_guard lock(m_lock);
        m_strPath = shown;
    }
    Client().Navigation().ReplyCurrentDir(shown);
}

void CFolderModeHandler::OnCDUP() {
    // At the mode's root, CDUP leaves the mode. Elsewhere, the current folder changes and an
    // update is posted only when ParentFolder yields a parent.
    if (Context().AtRoot()) {
        LeaveAtRoot();
        return;
    }
    if (auto parent = Client().Navigation().ParentFolder(CurDir())) {
        SetCurDir(*parent);
        Client().PostUpdated();
    }
}

void CFolderModeHandler::LeaveAtRoot() {
    COnLineClient& client = Client();
    // A session that does not hold the mode's own bit has nothing to leave and is refused.
    if (!client.IsState(m_row.OwnBit)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCdupFailed);
        return;
    }
    // The mode is left before the reply, so a client that reads it finds its
    // place in the group free.
    client.SetState(kClearBits, m_row.OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    // The row's leave reply names the mode the session returns to: kNormalEntered for the group
    // row and kGroupEntered for the other-home row.
    Reply(FTP_FILE_ACTION_OK, m_row.LeaveReply);
    // The account's own used space is asked for only when the account has a quota above zero.
    if (m_row.RescanOnLeave) {
        const CUser* account = client.Settings().Users.FindUser(client.Status().UserID());
        if (account && account->MaxQuota > 0)
            client.Thread().RequestUsedSpace(COnLineClientThread::kOwnHome);
    }
    // A row with a LeaveEvent of 0, such as the virtual row, posts no event.
    if (m_row.LeaveEvent != 0)
        client.PostSecureEvent(m_row.LeaveEvent);
    // The stay is recorded from the entry time that SetEntered stored when the mode was entered.
    if (m_row.RecordsStay)
        AddStay(client, m_row.StayKind, Owner(), m_tEntered);
}

// The checks run in order: an empty argument, ".", ".." or "/../", any "...", the group mark, and
// finally a named folder after the prefixes are removed.
void CFolderModeHandler::OnCWD(const std::string& given) {
    if (given.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    if (given == ".") {
        Resolving([&](const CModeContext& mode) { Client().Navigation().KeepFolder(mode); });
        return;
    }
    if (given == ".." || given == "/../") {
        OnCDUP();
        return;
    }
    // This check comes after the ".." check, so ".." still reaches CDUP, while "..." anywhere,
    // such as "a/.../b", is refused.
    if (given.find("...") != std::string::npos) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    // A name must follow the mark; a mark at the very end of the argument falls through to the
    // ordinary folder change below.
    if (m_row.EntersMemberHomes) {
        if (const auto mark = given.find(kGroupMark);
            mark != std::string::npos && mark + kGroupMark.size() < given.size()) {
            // Everything after the first mark is the member's name; a trailing "/" such as "bob/"
            // is removed by EnterOtherHome.
            if (auto* group = dynamic_cast<CGroupModeHandler*>(this))
                group->EnterOtherHome(given.substr(mark + kGroupMark.size()));
            return;
        }
    }
    const std::string argument = WithoutPrefix(given);
    // An argument that was only a prefix, such as "[GROUP]:", names no folder to change to and is
    // refused.
    if (argument.empty()) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kCwdFailed);
        return;
    }
    Resolving([&](const CModeContext& mode) {
        if (auto next = Client().Navigation().ChangeFolder(mode, argument)) {
            // The new folder is stored only when ChangeFolder yields one.
            SetCurDir(*next);
            Client().PostUpdated();
        }
    });
}

// SIZE, LIST and NLST pass the argument as the client sent it; only the transfers below strip it
// first through TransferTarget.
void CFolderModeHandler::OnSIZE(const std::string& argument) {
    Resolving(
        [&](const CModeContext& mode) { Client().Navigation().ReplyFileSize(mode, argument); });
}

void CFolderModeHandler::OnLIST(const std::string& argument) {
    Resolving([&](const CModeContext& mode) {
        Client().Listings().ListFolder(mode, argument, ListKind::Long);
    });
}

void CFolderModeHandler::OnNLST(const std::string& argument) {
    Resolving([&](const CModeContext& mode) {
        Client().Listings().ListFolder(mode, argument, ListKind::Names);
    });
}

void CFolderModeHandler::OnRETR(const std::string& argument) {
    Resolving([&](const CModeContext& mode) {
        Client().Downloads().RetrieveFile(mode, TransferTarget(mode, argument));
    });
}

void CFolderModeHandler::OnSTOR(const std::string& argument) {
    // After REST the upload goes on from the offset: that is the mode's APPE.
    if (!argument.empty() && Client().IsOption(OPT_REST_PENDING)) {
        OnAPPE(argument);
        return;
    }
    Resolving([&](const CModeContext& mode) {
        Client().Uploads().StoreFile(mode, TransferTarget(mode, argument), false);
    });
}

void CFolderModeHandler::OnAPPE(const std::string& argument) {
    Resolving([&](const CModeContext& mode) {
        Client().Uploads().StoreFile(mode, TransferTarget(mode, argument), true);
    });
}

// The rename is the session's, whichever modes its two halves run in.
void CFolderModeHandler::OnRNFR(const std::string& argument) {
    Resolving([&](const CModeContext& mode) { Client().Files().RenameFrom(mode, argument); });
}

void CFolderModeHandler::OnRNTO(const std::string& argument) {
    Resolving([&](const CModeContext& mode) { Client().Files().RenameTo(mode, argument); });
}

// DELE, RMD and MKD take the mode's prefixes off themselves, after their
// own first steps on the argument as the client sent it.
void CFolderModeHandler::OnDELE(const std::string& argument) {
    Resolving([&](const CModeContext& mode) { Client().Files().DeleteEntry(mode, argument); });
}

void CFolderModeHandler::OnRMD(const std::string& argument) {
    Resolving([&](const CModeContext& mode) { Client().Files().RemoveFolder(mode, argument); });
}

void CFolderModeHandler::OnMKD(const std::string& argument) {
    Resolving([&](const CModeContext& mode) { Client().Files().MakeFolder(mode, argument); });
}

// Completed transfers are handled by the session's shared download and upload code; the mode adds
// nothing to them.
void CFolderModeHandler::OnRETRDone(TransferResult result) {
    Client().Downloads().OnRETRDone(result);
}

void CFolderModeHandler::OnSTORDone(TransferResult result, bool overLimit) {
    Client().Uploads().OnSTORDone(result, overLimit);
}

void CFolderModeHandler::OnAPPEDone(TransferResult result, bool overLimit) {
    Client().Uploads().OnAPPEDone(result, overLimit);
}

void CGroupModeHandler::EnterOtherHome(std::string name) {
    COnLineClient& client = Client();
    // Only one trailing slash is removed, so "bob/" becomes "bob".
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    const CSettingsSnapshot& settings = client.Settings();
    const CUser* member = settings.Users.FindUser(name);
    // A home that is not set holds nothing to visit.
    if (!member || member->GroupName != client.Status().GroupName() || member->HomePath.empty()) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        return;
    }
    // The member's own address rules judge the visitor.
    if (!client.Engine().Clients().CheckUserIP(settings, name, client.Status().IP())) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kOtherIPDenied);
        client.PostSecureEvent(SEID_OTHER_IP_DENIED);
        return;
    }
    // The member's home must grant CHDIR to the visitor. A refusal here is answered through the
    // data connection and posts the group folder-rights event.
    if (!COnLineClientManager::CheckOtherHomeRight(settings, name, member->HomePath, DIR_CHDIR)) {
        client.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        client.PostSecureEvent(SEID_GROUP_FOLDER_RIGHTS);
        return;
    }
    CFolderModeHandler* other = Handler(client, SessionModeKind::OtherHome);
    if (!other)
        return;
    // The member is recorded in the session status before SendOtherLoginMsg, which reads it back
    // from there.
    client.Status().SetMemberInfo(member->HomePath, name);
    // The owner is the member's name and no folder name is given. toRoot is false, so the current
    // folder is left as Prime found it.
    other->Prime(member->HomePath, name, {}, false);
    // Setting CS_OTHER_HOME keeps CS_GROUP_MODE set, so the session ends up holding both state
    // bits.
    client.SetState(kSetBits, other->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    // The member's used space is asked for only when the member has a quota above zero.
    if (member->MaxQuota > 0)
        client.Thread().RequestUsedSpace(COnLineClientThread::kMemberHome);
    SendOtherLoginMsg();
    // Answered by the group folder, which the session is entering from.
    ReplyText(FTP_FILE_ACTION_OK,
              FormatText(res::LoadString(ids::kOtherEntered).c_str(), name.c_str()));
    client.PostSecureEvent(SEID_OTHER_LOGIN);
    // The entry time is stored last, on the other-home handler, and it is what LeaveAtRoot and
    // EndFolderModeStays record the stay from.
    other->SetEntered(std::time(nullptr));
}

void CGroupModeHandler::SendOtherLoginMsg() {
    COnLineClient& client = Client();
    // The member is found through the session's MemberID rather than through an argument, so
    // EnterOtherHome must record the member first.
    const CUser* member = client.Settings().Users.FindUser(client.Status().MemberID());
    if (!member)
        return;
    client.Control().SendMessageLines("250- ", member->LoginMsgText, member->LoginMsgFile);
}

void InstallFolderModes(COnLineClient& client) {
    // Each handler is given its client before it is stored, because its methods reach the session
    // through Client().
    auto install = [&client](SessionModeKind kind, std::unique_ptr<CFolderModeHandler> handler) {
        handler->SetClient(&client);
        client.SetFolderMode(kind, std::move(handler));
    };
    // Handlers are installed only for the three folder modes; the normal mode has none, so Handler
    // returns null for it.
    install(SessionModeKind::Group, std::make_unique<CGroupModeHandler>());
    install(SessionModeKind::OtherHome, std::make_unique<COtherHomeModeHandler>());
    install(SessionModeKind::Virtual, std::make_unique<CVirtualModeHandler>());
}

void EnterGroupMode(COnLineClient& client) {
    const CSettingsSnapshot& settings = client.Settings();
    const CUser* account = settings.Users.FindUser(client.Status().UserID());
    const CGroup* group = account ? settings.Groups.FindGroup(account->GroupName) : nullptr;
    CFolderModeHandler* handler = Handler(client, SessionModeKind::Group);
    // A session without an account, without a known group or without a group handler is told it
    // needs an account.
    if (!group || !handler) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kNeedAccount);
        return;
    }
    // The group's name and home are recorded in the session status before the checks below, and
    // they stay recorded even when a check refuses entry.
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
    // The group mode's owner is the group's name and its root is the group's home; the current
    // folder is not reset.
    handler->Prime(group->HomePath, group->GroupName, {}, false);
    // The group's RootShowID decides later, in Context(), whether member lines are shown.
    handler->SetRootShowID(group->RootShowID);
    client.SetState(kSetBits, handler->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    client.SendGroupLoginMsg();
    client.Control().Reply(FTP_FILE_ACTION_OK, ids::kGroupEntered);
    client.PostSecureEvent(SEID_GROUP_LOGIN);
    handler->SetEntered(std::time(nullptr));
}

std::string VirtualFolderName(const std::string& given) {
    // For example, "\pub\" becomes "/pub/" and then "/pub"; only one trailing slash is removed.
    std::string name = Replaced(given, '\\', '/');
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

std::string FolderLastPart(const std::string& path) {
    // For example, "C:\data\music\" becomes "C:/data/music", and its last part is "music". A lone
    // "/" is kept by the loop, and its last part is "".
    std::string text = Replaced(path, '\\', '/');
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const auto cut = text.rfind('/');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The first entry of the account's VirtualDir whose whole path, or whose last part, matches the
// wanted name under EqualsNoCase is returned as it is stored, not normalized. For example, the
// entry "D:\share\music\" is found by "music/" and returned unchanged.
std::string FindVirtualFolder(const COnLineClient& client, const std::string& name) {
    const CUser* account = client.Settings().Users.FindUser(client.Status().UserID());
    if (!account)
        return {};
    const std::string wanted = VirtualFolderName(name);
    // A name that is empty after normalizing matches nothing, even an empty entry.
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
    // Without an account no folder is looked up, so the request is refused below as access denied.
    const std::string folder = account ? FindVirtualFolder(client, name) : std::string();
    if (!handler || folder.empty()) {
        client.Control().Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        return;
    }
    // The way in is judged by the home's rule, from where the folder is
    // entered; the folder's own rules judge what is done inside it.
    if (!COnLineClientManager::CheckUserDirRight(settings, userId, account->HomePath, DIR_CHDIR)) {
        client.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        client.PostSecureEvent(SEID_USER_FOLDER_RIGHTS);
        return;
    }
    // The virtual mode's root is the configured folder, its owner is the account and its name is
    // the folder's name. toRoot puts the current folder at "\".
    handler->Prime(folder, userId, name, true);
    client.SetState(kSetBits, handler->Row().OwnBit);
    client.PostUpdated();
    client.PostModeChanged();
    // Unlike group and other-home entry, this entry sends no login message, posts no secure event
    // and stores no entry time.
    client.Control().ReplyText(
        FTP_FILE_ACTION_OK,
        FormatText(res::LoadString(ids::kVirtualEntered).c_str(), name.c_str()));
}

void EndFolderModeStays(COnLineClient& client) {
    // The innermost stay first: another member's home, then the group folder.
    const DWORD state = client.Status().State();
    // Every row that records stays and whose state bits are all set gets a stay. Inside another
    // member's home, both the other-home row and the group row match, each using its own handler's
    // owner and entry time.
    for (const SessionModeKind kind : kModePrecedence) {
        const CModeRow& row = ModeRow(kind);
        if (!row.RecordsStay || (state & row.StateBits) != row.StateBits)
            continue;
        if (CFolderModeHandler* handler = Handler(client, kind))
            AddStay(client, row.StayKind, handler->Owner(), handler->Entered());
    }
}

CFolderModeView COnLineClient::ModeView() {
    // Outside a folder mode, the view comes from the session status: the current folder, the home,
    // the user as owner, no name and the working path.
    if (CFolderModeHandler* handler = CurrentFolderMode())
        return handler->View();
    return {m_status.CurDir(), m_status.HomePath(), m_status.UserID(), {}, m_status.WorkingPath()};
}

void COnLineClient::SendGroupLoginMsg() {
    // The group is found through the session's group name, which EnterGroupMode records with
    // SetHomeInfo before it calls this.
    const CGroup* group = Settings().Groups.FindGroup(m_status.GroupName());
    if (!group)
        return;
    // The line is logged for the server and the user before the group's message lines are sent as
    // continuation lines of the 250 reply that EnterGroupMode sends next.
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(ids::kSendGroupLoginMsg));
    m_control.SendMessageLines("250- ", group->LoginMsgText, group->LoginMsgFile);
}

} // namespace bv
