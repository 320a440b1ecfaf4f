// LIST and NLST in any mode (the mode given as data): the argument becomes a
// pattern under the mode's root, the folder is read beneath the root's
// descriptor, and one line per entry goes out on the data connection.
#include "engine/Listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/ClientPath.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/OnLineClientManager.h"
#include "engine/TextFormat.h"
#include "engine/modes/ModeTable.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr std::time_t kRecentAhead = 3600;      // one hour
constexpr std::time_t kRecentBehind = 15552000; // 180 days
constexpr const char* kNoGroup = "None";
// A listing's lines go out in blocks of about this size.
constexpr std::size_t kListingBlock = 64 << 10;
constexpr unsigned char kFirstPrintable = 0x20;
// A running listing looks for an ABOR or QUIT on the control connection no
// more often than this.
constexpr auto kControlLookGap = std::chrono::milliseconds(20);
const std::string kVirtualMarkText(kVirtualMark);
const std::string kGroupMarkText(kGroupMark);
constexpr const char* kLeftOutName = "Listing left out a name holding control characters: ";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

// Names beginning with a dot are this platform's hidden files.
bool IsHidden(const std::string& name) {
    return !name.empty() && name[0] == '.' && !IsDotEntry(name);
}

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

// TRUE when `relative` beneath the root is a folder, reached without a link.
bool NamesFolder(const std::string& root, const std::string& relative) {
    UniqueFd rootFd = OpenRoot(root);
    struct stat status {};
    return rootFd.valid() && StatBeneath(rootFd.get(), relative, &status) &&
           S_ISDIR(status.st_mode);
}

std::string YearDate(std::time_t when);

// A name with a line end or another control byte in it could forge
// listing lines; it is never sent.
bool HoldsControlByte(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < kFirstPrintable)
            return true;
    return false;
}

// The name as a log line may show it: control bytes as \xHH.
std::string EscapedName(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || c == '\\')
            shown += FormatText("\\x%02X", static_cast<unsigned>(byte));
        else
            shown.push_back(c);
    }
    return shown;
}

// What ends a listing before its last line: the session told to stop or its
// control connection gone (a kick, the program's exit, the client's own
// close), or an ABOR or QUIT the client sent meanwhile. Asked for every name
// and while a slow client holds a send, so neither a large folder nor a
// stalled data connection keeps the session from them.
class CListingStop {
public:
    explicit CListingStop(COnLineClient& session) : m_session(session) {}

    // Looks for a stop, peeking at the control connection at most every
    // kControlLookGap; a stop once seen stays.
    bool LookForStop() {
        if (m_bStopSeen)
            return true;
        if (SessionEnding() || m_session.Transfers().IsAborting())
            return m_bStopSeen = true;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastLook < kControlLookGap)
            return false;
        m_lastLook = now;
        return m_bStopSeen = m_session.Control().PeekAsksToEnd();
    }
    // Whether a look has seen a stop, without looking again.
    bool StopSeen() const { return m_bStopSeen; }
    // Nothing more is answered to a session that ends.
    bool SessionEnding() const { return m_session.Thread().IsEnding(); }

private:
    COnLineClient& m_session;
    bool m_bStopSeen = false;
    std::chrono::steady_clock::time_point m_lastLook{};
};

struct ListEntry {
    std::string Name;
    struct stat Status {};
};

// The text of every line of one listing: its form (long or names), its owner
// and group columns and the time it was made. What is listed is decided
// elsewhere; this only writes it.
class CListLineFormatter {
public:
    CListLineFormatter(ListKind kind, std::string owner, std::string group, std::time_t now)
        : m_kind(kind), m_owner(std::move(owner)), m_group(std::move(group)), m_now(now) {}

    // A file or folder of the listed folder, with its rights letters; a
    // folder reached through a link is typed as one.
    std::string Entry(const std::string& name, const struct stat& status, bool isFolder,
                      const std::string& rights, bool linked = false) const {
        if (m_kind == ListKind::Names)
            return name + "\r\n";
        const char type = !isFolder ? '-' : linked ? 'l' : 'd';
        return FormatLongLine(type, rights, status,
                              isFolder ? 0ULL : static_cast<unsigned long long>(status.st_size),
                              m_owner, m_group, FormatListDate(status.st_mtime, m_now), name);
    }
    // "." or ".." at a mode's root: the listed folder's own status, dated now.
    std::string DotEntry(const std::string& name, const struct stat& folderStatus,
                         const std::string& rights) const {
        if (m_kind == ListKind::Names)
            return name + "\r\n";
        return FormatLongLine('d', rights, folderStatus, 0, m_owner, m_group,
                              FormatListDate(m_now, m_now), name);
    }
    // One of the account's virtual folders, entered with kVirtualMark.
    std::string VirtualFolder(const std::string& name, const struct stat& status,
                              const std::string& rights) const {
        return FormatText("d%s%c%c%c %3u %-8s %-8s %10llu %12s %s%s\r\n", rights.c_str(),
                          (status.st_mode & S_IRUSR) ? 'r' : '-',
                          (status.st_mode & S_IWUSR) ? 'w' : '-',
                          (status.st_mode & S_IXUSR) ? 'x' : '-', kOneLink, m_owner.c_str(),
                          m_group.c_str(), 0ULL, FormatListDate(status.st_mtime, m_now).c_str(),
                          kVirtualMarkText.c_str(), name.c_str());
    }
    // Another member's home in the group folder, entered with kGroupMark.
    std::string MemberHome(const std::string& memberId, const std::string& rights) const {
        return FormatText("d%s--- %3u %-8s %-8s %10llu %12s %s%s\r\n", rights.c_str(), kOneLink,
                          memberId.c_str(), m_group.c_str(), 0ULL, YearDate(m_now).c_str(),
                          kGroupMarkText.c_str(), memberId.c_str());
    }
    // The two lines a long listing that found nothing shows.
    std::string EmptyFolder() const {
        const std::string date = FormatListDate(m_now, m_now);
        std::string lines;
        for (const char* name : {".", ".."})
            lines += FormatText("d--------- 1 %-8s %-8s %10llu %12s %s\r\n", m_owner.c_str(),
                                m_group.c_str(), 0ULL, date.c_str(), name);
        return lines;
    }

private:
    static constexpr unsigned kOneLink = 1;
    ListKind m_kind;
    std::string m_owner;
    std::string m_group;
    std::time_t m_now;
};

// The order a listing sends the names of a folder in: "." and ".." first,
// then the rest in byte order, whatever order the file system keeps them in.
bool ListsBefore(const std::string& left, const std::string& right) {
    const int leftDots = left == "." ? 0 : left == ".." ? 1 : 2;
    const int rightDots = right == "." ? 0 : right == ".." ? 1 : 2;
    if (leftDots != rightDots)
        return leftDots < rightDots;
    return left < right;
}

// The names a listing's pattern finds in the folder, in listing order: the
// one entry it names, when that exists, or every entry that matches its
// wildcard. A stop ends the reading with what was found.
std::vector<std::string> ReadListNames(int folderFd, const CClientPath& pattern,
                                       CListingStop& stop) {
    std::vector<std::string> names;
    if (folderFd < 0)
        return names;
    if (!HasWildcard(pattern.Name)) {
        struct stat status {};
        if (::fstatat(folderFd, pattern.Name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            names.push_back(pattern.Name);
        return names;
    }
    UniqueFd readable(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = readable.valid() ? ::fdopendir(readable.get()) : nullptr;
    if (!listing)
        return names;
    readable.release(); // closedir closes it
    const CListPattern wanted(pattern.Name);
    while (const dirent* item = ::readdir(listing)) {
        if (stop.LookForStop())
            break;
        if (wanted.Matches(item->d_name))
            names.emplace_back(item->d_name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end(), ListsBefore);
    return names;
}

// A found name with its own status: links not followed, mode 0 when it
// cannot be read (it went since the folder was read).
ListEntry StatListEntry(int folderFd, const std::string& name) {
    ListEntry entry;
    entry.Name = name;
    if (::fstatat(folderFd, name.c_str(), &entry.Status, AT_SYMLINK_NOFOLLOW) != 0)
        entry.Status.st_mode = 0;
    return entry;
}

} // namespace

std::string FormatListDate(std::time_t shown, std::time_t now) {
    std::tm local{};
    ::localtime_r(&shown, &local);
    const char* month = kMonths[(local.tm_mon % 12 + 12) % 12];
    if (shown - kRecentAhead <= now && now <= shown + kRecentBehind)
        return FormatText("%3s %2u %02u:%02u", month, static_cast<unsigned>(local.tm_mday),
                          static_cast<unsigned>(local.tm_hour),
                          static_cast<unsigned>(local.tm_min));
    return FormatText("%3s %2u %5u", month, static_cast<unsigned>(local.tm_mday),
                      static_cast<unsigned>(local.tm_year + 1900));
}

namespace {
// A date always in the year form, with the month and day of `when`.
std::string YearDate(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return FormatText("%3s %2u %5u", kMonths[(local.tm_mon % 12 + 12) % 12],
                      static_cast<unsigned>(local.tm_mday),
                      static_cast<unsigned>(local.tm_year + 1900));
}
} // namespace

std::string FormatLongLine(char type, const std::string& rights, const struct stat& status,
                           unsigned long long size, const std::string& owner,
                           const std::string& group, const std::string& date,
                           const std::string& name) {
    return FormatText(
        "%c%s%c%c%c %3u %-8s %-8s %10llu %12s %s\r\n", type, rights.c_str(),
        (status.st_mode & S_IRUSR) ? 'r' : '-', (status.st_mode & S_IWUSR) ? 'w' : '-',
        (status.st_mode & S_IXUSR) ? 'x' : '-', static_cast<unsigned>(status.st_nlink),
        owner.c_str(), group.c_str(), size, date.c_str(), name.c_str());
}

CListPattern::CListPattern(const std::string& pattern) : m_bEverything(pattern == "*.*") {
    // A run of '*' matches what one does; the characters besides them each
    // take one character of a name, so a name shorter than their count
    // cannot match.
    m_strPattern.reserve(pattern.size());
    for (const char c : pattern) {
        if (c == '*' && !m_strPattern.empty() && m_strPattern.back() == '*')
            continue;
        m_strPattern.push_back(c);
        if (c != '*')
            ++m_nFixed;
    }
}

bool CListPattern::Matches(std::string_view name) const {
    if (m_bEverything)
        return true;
    if (name.size() < m_nFixed)
        return false;
    // Each '*' first takes nothing and takes one more character whenever what
    // follows it fails; only the last '*' met is ever widened, since what an
    // earlier one took can only be made up by the later one. That keeps the
    // work within the pattern's length times the name's, whatever the pattern.
    const std::string_view pattern = m_strPattern;
    std::size_t at = 0;
    std::size_t from = 0;
    std::size_t star = std::string_view::npos;
    std::size_t starFrom = 0;
    while (from < name.size()) {
        if (at < pattern.size() && pattern[at] == '*') {
            star = at++;
            starFrom = from;
        } else if (at < pattern.size() && (pattern[at] == '?' || pattern[at] == name[from])) {
            ++at;
            ++from;
        } else if (star != std::string_view::npos) {
            at = star + 1;
            from = ++starFrom;
        } else {
            return false;
        }
    }
    while (at < pattern.size() && pattern[at] == '*')
        ++at;
    return at == pattern.size();
}

bool MatchListPattern(const std::string& pattern, const std::string& name) {
    return CListPattern(pattern).Matches(name);
}

namespace {

// LIST's options -a, -l, -A and -L (with anything after them up to the
// first blank) are dropped, and a trailing "/." after them names the folder.
std::string WithoutListOption(std::string argument, ListKind kind) {
    if (kind != ListKind::Long || argument.size() < 2 || argument[0] != '-')
        return argument;
    const char option = argument[1];
    if (option != 'a' && option != 'l' && option != 'A' && option != 'L')
        return argument;
    const auto blank = argument.find(' ');
    if (blank == std::string::npos || blank + 1 == argument.size())
        return {};
    argument = argument.substr(blank + 1);
    if (argument.size() >= 2 && argument.back() == '.' &&
        (argument[argument.size() - 2] == '/' || argument[argument.size() - 2] == '\\'))
        argument.pop_back();
    return argument;
}

// One listing's lines: what decides which found names are shown and how,
// and the data connection they go to. Made once the folder is open.
class CListingLines {
public:
    struct Scope {
        const CSettingsSnapshot& Settings;
        const CModeContext& Mode;
        ListKind Kind;
        COnLineClient& Session; // sends the lines
        int Data;               // the data socket
        int RootFd;             // the mode's root
        int FolderFd;           // the listed folder; -1 when it cannot be read
        std::string Folder;
        struct stat FolderStatus {};
        std::string Self;  // the session's account
        std::string Owner; // the owner column
        bool MayList = false;
        bool FollowLinks = false;
        bool HideHidden = false;
        std::function<void(const std::string&)> LeaveOut; // logs a name never sent
        CListingStop& Stop;
    };

    CListingLines(Scope scope, const CListLineFormatter& format)
        : m_scope(std::move(scope)), m_format(format),
          m_dirText(m_scope.Mode.Rights.DirModeText(m_scope.Settings, m_scope.Folder)),
          m_fileText(m_scope.Mode.Rights.FileModeText(m_scope.Settings, m_scope.Folder)) {}

    // The account's virtual folders at its home's root, entered with
    // kVirtualMark; FALSE when a line could not be sent.
    bool SendVirtualFolders() {
        const CUser* account = m_scope.Settings.Users.FindUser(m_scope.Owner);
        if (!account || !account->IsVirtualDirOn())
            return true;
        for (const auto& virtualPath : account->VirtualDir) {
            if (virtualPath.size() <= 2)
                continue;
            struct stat status {};
            if (::stat(virtualPath.c_str(), &status) != 0)
                continue;
            std::string shown = virtualPath;
            while (shown.size() > 1 && shown.back() == '/')
                shown.pop_back();
            const auto cut = shown.rfind('/');
            const std::string name = cut == std::string::npos ? shown : shown.substr(cut + 1);
            if (name.empty())
                continue;
            if (HoldsControlByte(name)) {
                m_scope.LeaveOut(name);
                continue;
            }
            const std::string rights =
                m_scope.Mode.Rights.DirModeText(m_scope.Settings, virtualPath);
            if (!Send(m_format.VirtualFolder(name, status, rights)))
                return false;
        }
        return true;
    }

    // The other members' homes at the group folder's root, entered with
    // GROUP:name; FALSE when a line could not be sent.
    bool SendMemberHomes() {
        const CUserManager& users = m_scope.Settings.Users;
        for (int index = 0; index < users.GetCount(); ++index) {
            const CUser* member = users.GetUser(index);
            if (!member || member->GroupName != m_scope.Mode.MemberLinesGroup ||
                member->ID == m_scope.Self)
                continue;
            if (HoldsControlByte(member->ID)) {
                m_scope.LeaveOut(member->ID);
                continue;
            }
            const std::string rights = COnLineClientManager::GetUserDirModeText(
                m_scope.Settings, member->ID, member->HomePath);
            if (!Send(m_format.MemberHome(member->ID, rights)))
                return false;
        }
        return true;
    }

    // The found names' lines, in their order; FALSE when a send failed. An
    // abort ends them early.
    bool SendEntries(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (m_scope.Stop.LookForStop())
                return true;
            const auto line = EntryLine(StatListEntry(m_scope.FolderFd, name));
            if (line && !Send(*line))
                return false;
        }
        return true;
    }

    // Queues a line; the lines go out in blocks, not one send each. FALSE
    // when a block could not be sent.
    bool Send(const std::string& line) {
        m_pending += line;
        return m_pending.size() < kListingBlock || Flush();
    }
    // Sends what is queued; FALSE when it could not be sent.
    bool Flush() {
        // A client that stops reading still hears its ABOR or QUIT.
        const bool sent = m_scope.Session.Thread().SendAll(
            m_scope.Data, m_pending.data(), m_pending.size(), nullptr, TransferTime::max(),
            [this] { return m_scope.Stop.LookForStop(); });
        m_pending.clear();
        return sent;
    }

private:
    // The line of one found entry; nothing when it is left out.
    std::optional<std::string> EntryLine(const ListEntry& entry) const {
        const CModeContext& mode = m_scope.Mode;
        if (mode.AtRoot() && IsDotEntry(entry.Name))
            return m_format.DotEntry(entry.Name, m_scope.FolderStatus, m_dirText);
        if ((m_scope.HideHidden && IsHidden(entry.Name)) || entry.Status.st_mode == 0)
            return std::nullopt;
        if (HoldsControlByte(entry.Name)) {
            m_scope.LeaveOut(entry.Name);
            return std::nullopt;
        }
        // The session's own home shows as its member line, not as a folder.
        if (m_scope.Kind == ListKind::Long && !mode.MemberLinesGroup.empty() &&
            m_scope.Folder == mode.Root && entry.Name == m_scope.Self)
            return std::nullopt;
        struct stat status = entry.Status;
        const std::string& folder = m_scope.Folder;
        std::string full = folder == "/" ? "/" + entry.Name : folder + "/" + entry.Name;
        const bool linked = S_ISLNK(status.st_mode);
        if (linked && !FollowLink(&full, &status))
            return std::nullopt;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode))
            return std::nullopt;
        // The name form lists files only; either form needs the list right for them.
        if ((m_scope.Kind == ListKind::Names && isFolder) || (!isFolder && !m_scope.MayList))
            return std::nullopt;
        const std::string rights =
            isFolder ? mode.Rights.DirModeText(m_scope.Settings, full) : m_fileText;
        return m_format.Entry(entry.Name, status, isFolder, rights, linked);
    }

    // A link is followed with the link right, to a regular file or a folder
    // in the same root, whose path and status then stand for it; otherwise
    // it is left out like a missing file. A folder reached this way is only
    // shown: the path walk never enters it.
    bool FollowLink(std::string* full, struct stat* status) const {
        if (!m_scope.FollowLinks || m_scope.RootFd < 0)
            return false;
        const auto link = MakeClientPath(m_scope.Mode.Root, *full);
        if (!link)
            return false;
        const auto target = ResolveLinkBeneath(m_scope.Mode.Root, m_scope.RootFd, *link,
                                               LinkTargets::FilesAndFolders);
        if (!target || !StatBeneath(m_scope.RootFd, target->Relative, status))
            return false;
        *full = target->Full;
        return true;
    }

    Scope m_scope;
    const CListLineFormatter& m_format;
    std::string m_pending;        // lines not sent yet
    const std::string m_dirText;  // the listed folder's, for the root's "." and ".."
    const std::string m_fileText; // every file's, once per listing
};

} // namespace

void CListingCommands::OnLIST(const std::string& argument) {
    ListFolder(m_session.NormalModeContext(), argument, ListKind::Long);
}

void CListingCommands::OnNLST(const std::string& argument) {
    ListFolder(m_session.NormalModeContext(), argument, ListKind::Names);
}

Result<CClientPath> CListingCommands::ResolveListPattern(const CModeContext& mode,
                                                         const std::string& argumentText,
                                                         ListKind kind) {
    const std::string argument = WithoutListOption(argumentText, kind);
    const bool wholeFolder = argument.empty() || argument.back() == '/' || argument.back() == '\\';
    auto pattern =
        m_session.Navigation().ResolvePath(mode, wholeFolder ? argument + "*.*" : argument);
    // A folder named without a trailing separator lists its contents, as it
    // does with one: that is what clients mean by "LIST /path/of/folder".
    if (pattern && !wholeFolder && !HasWildcard(pattern->Name) &&
        NamesFolder(mode.Root, pattern->Relative))
        pattern = m_session.Navigation().ResolvePath(mode, argument + "/*.*");
    return pattern;
}

void CListingCommands::ListFolder(const CModeContext& mode, const std::string& argumentText,
                                  ListKind kind) {
    if (m_session.Transfers().IsBusy()) {
        Reply(FTP_BAD_SEQUENCE, ids::kBadSequence);
        return;
    }
    const CSettingsSnapshot& settings = Settings();
    const std::time_t now = std::time(nullptr);
    PostUpdated();
    // However the listing ends, the session window hears of its end.
    struct EndNotice {
        CListingCommands& Listing;
        ~EndNotice() { Listing.PostUpdated(); }
    } const endNotice{*this};
    if (!m_session.Data().OpenDataConnection())
        return;
    const auto pattern = ResolveListPattern(mode, argumentText, kind);
    if (!pattern) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        m_session.CloseDataSocket();
        return;
    }
    // The session's working path is the listed folder, not the pattern.
    const std::string& folder = pattern->Folder;
    Status().SetWorkingPaths(folder, folder);
    Reply(FTP_OPENING_DATA, IsBinary() ? ids::kListBinary : ids::kListAscii);

    UniqueFd root = OpenRoot(mode.Root);
    // The pattern names the root itself only when the root is no folder to
    // read: then nothing is found.
    const bool namesRoot = pattern->IsRoot();
    UniqueFd folderFd;
    if (root.valid() && !namesRoot)
        if (auto opened = OpenBeneath(root.get(), pattern->FolderRelative, O_RDONLY | O_DIRECTORY))
            folderFd = std::move(*opened);

    const std::string self = Status().UserID();
    const std::string groupName = Status().GroupName();
    // Every mode reads the folder's status for its "." and ".." lines, apart
    // from the descriptor that reads its entries: a folder that exists but
    // cannot be read (or a file named as one) just lists nothing. Only a
    // folder whose status cannot be read is missing, and only the home's
    // listings report it.
    struct stat folderStatus {};
    if (kind == ListKind::Long && !namesRoot &&
        !(root.valid() && StatBeneath(root.get(), pattern->FolderRelative, &folderStatus)) &&
        mode.ReportMissingFolder) {
        const int error = errno;
        Engine().ReportOSCallError(ECODE_FOLDER_NOTFOUND, error, folder);
    }
    m_bFollowLinks = mode.Rights.Check(settings, folder, DIR_LINK);
    const std::string owner = mode.ListOwner.empty() ? self : mode.ListOwner;
    CListingStop stop(m_session);
    const CListLineFormatter format(kind, owner,
                                    groupName.empty() ? std::string(kNoGroup) : groupName, now);
    CListingLines::Scope scope{
        .Settings = settings,
        .Mode = mode,
        .Kind = kind,
        .Session = m_session,
        .Data = m_session.Data().DataSocket(),
        .RootFd = root.get(),
        .FolderFd = folderFd.valid() ? folderFd.get() : -1,
        .Folder = folder,
        .FolderStatus = folderStatus,
        .Self = self,
        .Owner = owner,
        .MayList = mode.Rights.Check(settings, folder, DIR_LIST),
        .FollowLinks = m_bFollowLinks,
        .HideHidden = settings.Server.IsServerFlag(SF_HIDE_HIDDEN_FILES) != 0,
        // Logged once for each name the listing leaves out.
        .LeaveOut =
            [this](const std::string& name) {
                LogSessionLine(m_session.SessionLogFlags(), LOG_SERVER,
                               kLeftOutName + EscapedName(name));
            },
        .Stop = stop,
    };
    CListingLines lines(std::move(scope), format);

    // The virtual folders or the members' homes come before the folder's
    // own names, which the file system's order does not decide.
    const bool atLongRoot = kind == ListKind::Long && mode.AtRoot();
    bool sent = !(atLongRoot && mode.ShowVirtualFolders) || lines.SendVirtualFolders();
    if (sent && atLongRoot && mode.ShowMemberLines && !mode.MemberLinesGroup.empty())
        sent = lines.SendMemberHomes();
    const std::vector<std::string> names =
        ReadListNames(folderFd.valid() ? folderFd.get() : -1, *pattern, stop);
    sent = sent && lines.SendEntries(names);
    if (sent && names.empty() && kind == ListKind::Long && !stop.StopSeen())
        sent = lines.Send(format.EmptyFolder());
    // Once every line has gone, a QUIT that came meanwhile ends nothing.
    if (sent && !stop.StopSeen())
        sent = lines.Flush();
    if (stop.StopSeen()) {
        // Ended before its last line: what is queued is dropped, and only a
        // session that goes on is answered (its ABOR or QUIT next).
        m_session.CloseDataSocket(true);
        if (!stop.SessionEnding())
            Reply(FTP_TRANSFER_ABORTED, ids::kTransferAborted);
        return;
    }
    if (!sent) {
        m_session.CloseDataSocket(true);
        Reply(FTP_TRANSFER_ABORTED, ids::kSendFailed);
        return;
    }
    m_session.CloseDataSocket();
    Reply(FTP_TRANSFER_DONE, ids::kTransferDone);
}

} // namespace bv
