// The normal-mode command dispatcher and the commands of the session itself:
// the login, QUIT, TYPE, SYST, NOOP; and the two admissions that close a
// session (at the accept and at the login).
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/SessionCommandRows.h"
#include "engine/TextFormat.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/PasswordHash.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr const char* kAnonymous = "anonymous";
// Refused commands in a row before the login that close the session: no
// client logging in needs more than a few (AUTH, FEAT, OPTS), and a flood of
// them only fills the logs and hides other clients' lines.
constexpr int kRefusedBeforeLoginMost = 20;
constexpr int kFirstRefusalCode = 400;
constexpr const char* kRefusedBeforeLoginLog = "Closed after %d refused commands before login";
constexpr unsigned kSystemLevel = 8; // "UNIX Type: L8"

// The normal mode's own command words; the session commands every mode shares
// join them. The one dispatch step checks the login for every row; a handler
// never does. TLS (AUTH) is a probe like FEAT: answered as unknown, without the
// alarm a command before login raises.
constexpr CCommandRow kPrintFolder{.Verb = "PWD",
                                   .Run = [](COnLineClient& c, const std::string&) { c.OnPWD(); }};
constexpr CCommandRow kFolderUp{.Verb = "CDUP",
                                .Run = [](COnLineClient& c, const std::string&) { c.OnCDUP(); }};
constexpr CCommandRow kRemoveFolder{
    .Verb = "RMD",
    .Run = [](COnLineClient& c, const std::string& a) { c.OnRMD(a); },
    .Folder = EFolderArgument::Names};
constexpr CCommandRow kMakeFolder{.Verb = "MKD",
                                  .Run = [](COnLineClient& c, const std::string& a) { c.OnMKD(a); },
                                  .Folder = EFolderArgument::Names};

constexpr std::array kNormalOwnCommands{
    CCommandRow{.Verb = "AUTH",
                .Run = [](COnLineClient& c, const std::string& a) { c.Commands().OnAUTH(a); },
                .BeforeLogin = true},
    CCommandRow{.Verb = "USER",
                .Run = [](COnLineClient& c, const std::string& a) { c.OnUSER(a); },
                .BeforeLogin = true},
    CCommandRow{.Verb = "PASS",
                .Run = [](COnLineClient& c, const std::string& a) { c.OnPASS(a); },
                .BeforeLogin = true},
    kPrintFolder,
    AliasOf("XPWD", kPrintFolder),
    CCommandRow{.Verb = "CWD",
                .Run = [](COnLineClient& c, const std::string& a) { c.OnCWD(a); },
                .Folder = EFolderArgument::EntersOrLeaves},
    CCommandRow{.Verb = "XCWD",
                .Run = [](COnLineClient& c, const std::string& a) { c.OnCWD(a); },
                .Folder = EFolderArgument::Enters},
    kFolderUp,
    AliasOf("XCUP", kFolderUp),
    CCommandRow{.Verb = "SIZE", .Run = [](COnLineClient& c, const std::string& a) { c.OnSIZE(a); }},
    CCommandRow{.Verb = "RETR", .Run = [](COnLineClient& c, const std::string& a) { c.OnRETR(a); }},
    CCommandRow{.Verb = "LIST", .Run = [](COnLineClient& c, const std::string& a) { c.OnLIST(a); }},
    CCommandRow{.Verb = "NLST", .Run = [](COnLineClient& c, const std::string& a) { c.OnNLST(a); }},
    CCommandRow{.Verb = "STOR", .Run = [](COnLineClient& c, const std::string& a) { c.OnSTOR(a); }},
    CCommandRow{.Verb = "APPE", .Run = [](COnLineClient& c, const std::string& a) { c.OnAPPE(a); }},
    CCommandRow{.Verb = "RNFR", .Run = [](COnLineClient& c, const std::string& a) { c.OnRNFR(a); }},
    CCommandRow{.Verb = "RNTO", .Run = [](COnLineClient& c, const std::string& a) { c.OnRNTO(a); }},
    CCommandRow{.Verb = "DELE", .Run = [](COnLineClient& c, const std::string& a) { c.OnDELE(a); }},
    kRemoveFolder,
    AliasOf("XRMD", kRemoveFolder),
    kMakeFolder,
    AliasOf("XMKD", kMakeFolder),
    CCommandRow{.Verb = "SITE", .Run = [](COnLineClient& c, const std::string& a) { c.OnSITE(a); }},
};

constexpr auto kNormalCommands = JoinRows(kNormalOwnCommands, kSessionCommandRows);

class CNormalMode final : public ISessionMode {
public:
    std::span<const CCommandRow> Commands() const override { return kNormalCommands; }
    CDispatchStyle DispatchStyle() const override {
        return {.LogFlags = LIF_SERVER | LIF_USER, .Tag = {}, .MasksPassword = true};
    }
};

// A refused login of no readable account still checks the password, against
// the hash the session list gives for it, so its timing tells nothing about
// which accounts exist.
void SpendPasswordCheck(const std::string& password, const std::string& stored) {
    [[maybe_unused]] const bool never = VerifyPasswordHash(password, stored);
}

bool IsAnonymous(const std::string& id) {
    return EqualsNoCase(id, kAnonymous);
}

} // namespace

std::unique_ptr<ISessionMode> MakeNormalMode() {
    return std::make_unique<CNormalMode>();
}

bool CSessionCommands::HidesPassword() const {
    const std::string userId = Status().UserID();
    const CUser* account = Settings().Users.FindUser(userId);
    const bool storedPassword = account && !account->HasEmptyPassword();
    return !IsAnonymous(userId) || storedPassword;
}

void CSessionCommands::AnswerOverlongLine() {
    if (!IsOption(OPT_LOGGED_IN)) {
        Reply(FTP_NOT_LOGGED_IN, ids::kNotLoggedIn);
        PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
        CountBeforeLogin(FTP_NOT_LOGGED_IN, false);
        return;
    }
    Reply(FTP_BAD_COMMAND, ids::kSyntaxError);
    PostSecureEvent(SEID_SERVER_UNKNOWN_COMMAND);
}

void CSessionCommands::OnAUTH(const std::string&) {
    Reply(FTP_BAD_COMMAND, ids::kSyntaxError);
}

void CSessionCommands::AnswerFeatureProbe(const std::string&) {
    Reply(FTP_BAD_COMMAND, ids::kSyntaxError);
}

void CSessionCommands::OnUSER(const std::string& argument) {
    // The dummy hash is made before any PASS needs it, so no PASS pays for
    // its making.
    COnLineClientManager::DummyPasswordHash();
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    const std::string id = IsAnonymous(argument) ? std::string(kAnonymous) : argument;
    // A second USER keeps the first ID.
    if (Status().NameUser(id)) {
        if (!Settings().Users.FindUser(id)) {
            PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
            SetState(kSetBits, CS_UNKNOWN_USER);
        } else {
            Engine().Clients().SetClientInfo(m_session, Settings());
            m_session.RepostPendingLog(id, Status().GroupName());
        }
    }
    Reply(FTP_NEED_PASSWORD, ids::kNeedPassword);
}

bool CSessionCommands::CheckPassword(const std::string& password) const {
    const std::string id = Status().UserID();
    const CUser* account = Settings().Users.FindUser(id);
    const std::string stored = m_session.Engine().Clients().GetStoredPassword(Settings(), id);
    if (!account || account->IsPasswordUnreadable()) {
        SpendPasswordCheck(password, stored);
        return false;
    }
    if (!account->HasEmptyPassword())
        return account->CheckPassword(password);
    if (!IsAnonymous(id))
        return true; // an account without a password takes any text
    if (Settings().Server.IsServerFlag(SF_CHECK_ANON_EMAIL)) {
        const auto at = password.find('@');
        return at != std::string::npos && at != 0;
    }
    return true;
}

bool CSessionCommands::LoginAdmission() {
    COnLineClientManager& clients = Engine().Clients();
    const CSettingsSnapshot& settings = Settings();
    const std::string id = Status().UserID();
    const std::string& ip = Status().IP();
    struct Refusal {
        int Code;
        unsigned Text;
        WORD Event;
    };
    std::optional<Refusal> refusal;
    {
        // Counting the other logged-in sessions and marking this one logged in
        // is one step, so two logins of one account cannot both take the last
        // place. Only the decision is made under the lock: a client that does
        // not read would hold every other login for as long as its reply waits.
        std::lock_guard admission(clients.LoginLock());
        if (!clients.CheckUserLimit(settings, id, &m_session))
            refusal = Refusal{FTP_UNAVAILABLE, ids::kTooManyUsers, SEID_USER_CONNECT_LIMIT};
        else if (!clients.CheckUserIPLimit(settings, id, ip, &m_session))
            refusal = Refusal{FTP_UNAVAILABLE, ids::kTooManyFromIP, SEID_USER_IP_CONNECT_LIMIT};
        else if (!clients.CheckUserIP(settings, id, ip))
            refusal = Refusal{FTP_NOT_LOGGED_IN, ids::kIPDenied, SEID_USER_IP_DENIED};
        else if (clients.IsBlackListed(id, ip))
            refusal = Refusal{FTP_UNAVAILABLE, ids::kBlackListed, SEID_SERVER_BLACKLIST};
        else
            SetOption(kSetBits, OPT_LOGGED_IN);
    }
    if (!refusal) {
        m_session.GivePreLoginPlaceBack();
        return true;
    }
    Reply(refusal->Code, refusal->Text);
    PostSecureEvent(refusal->Event);
    m_session.Close();
    return false;
}

void CSessionCommands::OnPASS(const std::string& argument) {
    if (IsState(CS_UNKNOWN_USER)) {
        SpendPasswordCheck(argument,
                           Engine().Clients().GetStoredPassword(Settings(), Status().UserID()));
        Reply(FTP_NOT_LOGGED_IN, ids::kNotLoggedIn);
        m_session.Close();
        return;
    }
    if (--m_nPassTries <= 0) {
        SetState(kClearBits, CS_RESERVED);
        SetState(kSetBits, CS_LOGIN_FAILED);
        PostUpdated();
        PostSecureEvent(SEID_SERVER_BAD_PASSWORD);
        m_session.Close();
        return;
    }
    if (!CheckPassword(argument)) {
        Reply(FTP_NOT_LOGGED_IN, ids::kNotLoggedIn);
        PostSecureEvent(SEID_SERVER_BAD_PASSWORD);
        m_session.Close();
        return;
    }
    if (!LoginAdmission())
        return;

    if (const CUser* account = Settings().Users.FindUser(Status().UserID())) {
        if (account->MaxQuota > 0)
            m_session.Thread().RequestUsedSpace(COnLineClientThread::kOwnHome);
        Status().SetRatios(account->UpRatios, account->DownRatios);
        m_session.Data().SetNoPrivatePortIP(account->IsNoVirtualPortIP() != 0);
    }
    const std::string home = Status().HomePath();
    struct stat status {};
    if (::stat(home.c_str(), &status) != 0)
        Engine().ReportOSCallError(ECODE_FOLDER_NOTFOUND, errno, home);

    m_nPassTries = kPassTries;
    SetState(kClearBits, CS_RESERVED);
    SetState(kSetBits, CS_LOGGED_IN);
    PostUpdated();
    m_session.PostModeChanged();
    PostSecureEvent(SEID_USER_LOGIN);
    SendLoginMsg();
    Reply(FTP_LOGGED_IN, ids::kLoggedIn);
}

void CSessionCommands::SendLoginMsg() {
    const CUser* account = Settings().Users.FindUser(Status().UserID());
    if (!account)
        return;
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(ids::kSendLoginMsg));
    m_session.Control().SendMessageLines("230- ", account->LoginMsgText, account->LoginMsgFile);
}

void CSessionCommands::CountBeforeLogin(int replyCode, bool named) {
    if (named) {
        m_nRefusedBeforeLogin = 0;
        return;
    }
    // A USER that keeps the first ID changes nothing either, and a flood of
    // them would fill the logs as well as refused commands do.
    if (replyCode < kFirstRefusalCode && replyCode != FTP_NEED_PASSWORD)
        return;
    if (++m_nRefusedBeforeLogin < kRefusedBeforeLoginMost)
        return;
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER,
                   FormatText(kRefusedBeforeLoginLog, m_nRefusedBeforeLogin));
    m_session.Close();
}

void CSessionCommands::OnQUIT(const std::string&) {
    if (m_session.IsClosing())
        return;
    // A data connection prepared by PASV or PORT and not yet used is closed
    // without a reply of its own: 221 is QUIT's one answer. A running
    // transfer is ended by the session's close.
    CDataCommands& data = m_session.Data();
    if (data.IsDataSocketOpen() && !m_session.Transfers().IsBusy())
        m_session.CloseDataSocket();
    Reply(FTP_GOODBYE, ids::kGoodbye);
    Status().ClearOptions();
    m_session.Close();
}

void CSessionCommands::OnTYPE(const std::string& argument) {
    // A new type applies to the next transfer; the running one is cancelled.
    if (m_session.Transfers().IsBusy())
        m_session.Transfers().CancelTransfer();
    if (argument == "A" || argument == "ASCII") {
        m_nType = TYPE_ASCII;
        Reply(FTP_OK, ids::kTypeA);
    } else if (argument == "I" || argument == "BINARY") {
        m_nType = TYPE_IMAGE;
        Reply(FTP_OK, ids::kTypeI);
    } else {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
    }
}

void CSessionCommands::OnSYST(const std::string&) {
    ReplyText(FTP_SYSTEM, FormatText(res::LoadString(ids::kSystemType).c_str(), kSystemLevel));
}

void CSessionCommands::OnNOOP(const std::string&) {
    Reply(FTP_OK, ids::kNoop);
}

bool CSessionCommands::CheckAdmission() {
    COnLineClientManager& clients = Engine().Clients();
    const CSettingsSnapshot& settings = Settings();
    const int limit = settings.Server.MaxConnectUser;
    const std::string host = Status().Host();
    const std::string& ip = Status().IP();
    auto refuse = [&](unsigned replyText, const std::string& logText, WORD event) {
        Reply(FTP_UNAVAILABLE, replyText);
        Engine().AddLog(0, LIF_SERVER | LIF_ERROR, LOG_SERVER, {}, {}, ip, host, logText);
        PostSecureEvent(event);
        OnQUIT();
        return false;
    };
    // The list already holds this session.
    if (limit > 0 && limit <= clients.GetCount() - 1)
        return refuse(ids::kTooManyUsers, res::LoadString(ids::kConnectLimitLog),
                      SEID_SERVER_CONNECT_LIMIT);
    if (!clients.CheckServerIP(settings, ip))
        return refuse(ids::kIPDenied,
                      FormatText(res::LoadString(ids::kDeniedIPLog).c_str(), ip.c_str()),
                      SEID_SERVER_IP_DENIED);
    return true;
}

} // namespace bv
