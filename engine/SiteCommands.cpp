// SITE CHMOD, QUOTA and PLUGIN.
#include <sys/stat.h>

#include <cstdint>

#include "engine/ClientPath.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/ConfFile.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

namespace bv {
namespace {

constexpr DWORD kHighestMode = 0x777;

// The rights one digit of a mode sets or clears, on a folder's own rule or
// on the rule of the folder that holds a file.
void ApplyDigit(CUserDirItem& rule, DWORD digit, bool group, bool folder) {
    auto set = [&](bool on, DWORD bits) {
        if (group)
            rule.SetGroupRight(on ? 1 : 0, bits);
        else
            rule.SetRight(on ? 1 : 0, bits);
    };
    const DWORD read = folder ? DIR_LIST | DIR_READ : DIR_READ;
    const DWORD write = folder ? DIR_MKDIR | DIR_RMDIR | DIR_WRITE | DIR_APPEND | DIR_DELETE
                               : DIR_WRITE | DIR_APPEND | DIR_DELETE;
    const DWORD enter = folder ? DIR_CHDIR : DIR_LINK;
    set((digit & 0x4) != 0, read);
    set((digit & 0x2) != 0, write);
    set((digit & 0x1) != 0, enter);
}

} // namespace

void CSiteCommands::OnSITE(const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    // Runs of blanks separate the words; each word is trimmed.
    std::vector<std::string> words;
    COnLineClient::SplitString(argument, " ", &words);
    if (words.empty())
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
    else if (EqualsNoCase(words[0], "CHMOD"))
        SiteChmod(words);
    else if (EqualsNoCase(words[0], "QUOTA"))
        SiteQuota();
    else if (EqualsNoCase(words[0], "PLUGIN"))
        SitePlugin(words);
    else
        Reply(FTP_FILE_UNAVAILABLE, ids::kSyntaxError);
}

void CSiteCommands::SiteChmod(const std::vector<std::string>& words) {
    if (words.size() < 3) {
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        return;
    }
    const CModeContext mode = m_session.NormalModeContext();
    const auto path = m_session.Navigation().ResolvePath(mode, words[2]);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    // A pattern or a name with a trailing separator names no entry.
    UniqueFd root = OpenRoot(mode.Root);
    struct stat status {};
    if (path->NamesNoEntry() || !root.valid() ||
        path->Relative.find_first_of("*?") != std::string::npos ||
        !StatBeneath(root.get(), path->Relative, &status)) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kNoSuchEntry);
        return;
    }
    const bool folder = S_ISDIR(status.st_mode);
    // A mode given for a file changes the rule of its folder.
    const std::string rulePath = folder ? path->Full : path->Folder;

    int result = -1;
    {
        // The live account is read and changed in one step under the store's
        // write lock; the sessions see the change with the next snapshot.
        auto lock = LockSettingsForWrite();
        CUser* account = g_UserManager.FindUser(Status().UserID());
        if (!account || account->IsNoSiteChmod()) {
            lock.unlock();
            Reply(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
            return;
        }
        const DWORD value = HexString2DWord(words[1]) >> 20;
        if (value > kHighestMode) {
            lock.unlock();
            Reply(FTP_FILE_UNAVAILABLE, ids::kSyntaxError);
            return;
        }
        // Only where the rule that decides for the path allows it (or no
        // rule decides): otherwise an account could grant itself rights
        // that a read-only rule above withholds.
        const CDirItem* deciding = DecidingUserRule(account->DirItems, rulePath);
        if (!deciding || deciding->IsChmodAllowed()) {
            CUserDirItem rule;
            const CUserDirItem* existing = FindDirItem(&account->DirItems, rulePath);
            rule.State = existing ? existing->State : 0;
            ApplyDigit(rule, (value >> 8) & 0x7, false, folder);
            ApplyDigit(rule, (value >> 4) & 0x7, true, folder);
            result = ChmodDirItem(&account->DirItems, rulePath, rule.State);
        }
    }
    if (result < 0) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kChmodFailed);
        return;
    }
    PublishSettings();
    Reply(FTP_OK, ids::kChmodDone);
}

void CSiteCommands::SiteQuota() {
    const CUser* account = Settings().Users.FindUser(Status().UserID());
    if (!account) {
        Reply(FTP_FILE_UNAVAILABLE, ids::kSyntaxError);
        return;
    }
    // The quota words are 32 bits wide, as the text's format reads them.
    const std::string text =
        FormatText(res::LoadString(ids::kSiteQuota).c_str(),
                   static_cast<unsigned long>(static_cast<std::uint32_t>(Status().UsedMB())),
                   static_cast<unsigned long>(static_cast<std::uint32_t>(account->MaxQuota)),
                   static_cast<long>(account->UpRatios), static_cast<long>(account->DownRatios));
    if (account->MaxQuota > 0)
        m_session.Thread().RequestUsedSpace(COnLineClientThread::kOwnHome);
    Status().SetRatios(account->UpRatios, account->DownRatios);
    m_session.Data().SetNoPrivatePortIP(account->IsNoVirtualPortIP() != 0);
    ReplyText(FTP_OK, text);
}

void CSiteCommands::SitePlugin(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        return;
    }
    std::string name = words[1];
    for (std::size_t i = 2; i < words.size(); ++i)
        name += " " + words[i];
    std::string text;
    if (IPluginDirectory* plugins = Engine().Plugins())
        if (const auto plugin = plugins->FindByName(name); plugin && plugin->IsRunning())
            text = plugin->GetInfo();
    if (text.empty()) {
        Reply(FTP_BAD_COMMAND, ids::kUnload);
        return;
    }
    // The text is one reply line.
    for (auto& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    ReplyText(FTP_OK, text);
}

} // namespace bv
