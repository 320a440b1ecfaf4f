// The normal-mode command dispatcher and the commands of the session itself:
// the login, QUIT, TYPE, SYST, NOOP; and the two admissions that close a
// session (at the accept and at the login).
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>

#include "engine/EngineTexts.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "resources/StringTable.h"
#include "store/PasswordHash.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr unsigned kTextConnectLimitLog = 61246;
constexpr unsigned kTextDeniedIPLog = 61247;
constexpr unsigned kTextSendLoginMsg = 61263;
constexpr unsigned kTextNotLoggedIn = 61281;
constexpr unsigned kTextNeedPassword = 61284;
constexpr unsigned kTextTooManyUsers = 61285;
constexpr unsigned kTextTooManyFromIP = 61286;
constexpr unsigned kTextIPDenied = 61287;
constexpr unsigned kTextBlackListed = 61288;
constexpr unsigned kTextLoggedIn = 61289;
constexpr unsigned kTextTypeA = 61290;
constexpr unsigned kTextTypeI = 61291;
constexpr unsigned kTextSystem = 61292;
constexpr unsigned kTextDataClosed = 61302;
constexpr unsigned kTextGoodbye = 61344;
constexpr unsigned kTextNoop = 61345;

constexpr const char* kAnonymous = "anonymous";
constexpr const char* kMaskedPass = "PASS *****";
constexpr unsigned kSystemLevel = 8; // "UNIX Type: L8"

// One command word of the normal mode. The dispatcher checks the login once
// for every row; a handler never does.
struct CommandRow {
    std::string_view Verb;
    bool NeedsLogin;
    void (COnLineClient::*Handler)(const std::string& argument);
};

constexpr std::array kNormalCommands{
    CommandRow{"AUTH", false, &COnLineClient::OnAUTH},
    CommandRow{"USER", false, &COnLineClient::OnUSER},
    CommandRow{"PASS", false, &COnLineClient::OnPASS},
    CommandRow{"QUIT", false, &COnLineClient::OnQUIT},
    CommandRow{"TYPE", true, &COnLineClient::OnTYPE},
    CommandRow{"SYST", true, &COnLineClient::OnSYST},
    CommandRow{"NOOP", true, &COnLineClient::OnNOOP},
    CommandRow{"PWD", true, &COnLineClient::OnPWD},
    CommandRow{"XPWD", true, &COnLineClient::OnPWD},
    CommandRow{"CWD", true, &COnLineClient::OnCWD},
    CommandRow{"XCWD", true, &COnLineClient::OnCWD},
    CommandRow{"CDUP", true, &COnLineClient::OnCDUP},
    CommandRow{"XCUP", true, &COnLineClient::OnCDUP},
    CommandRow{"SIZE", true, &COnLineClient::OnSIZE},
    CommandRow{"PASV", true, &COnLineClient::OnPASV},
    CommandRow{"PORT", true, &COnLineClient::OnPORT},
    CommandRow{"RETR", true, &COnLineClient::OnRETR},
    CommandRow{"REST", true, &COnLineClient::OnREST},
    CommandRow{"ABOR", true, &COnLineClient::OnABOR},
    CommandRow{"LIST", true, &COnLineClient::OnLIST},
    CommandRow{"NLST", true, &COnLineClient::OnNLST},
    CommandRow{"STOR", true, &COnLineClient::OnSTOR},
    CommandRow{"APPE", true, &COnLineClient::OnAPPE},
    CommandRow{"RNFR", true, &COnLineClient::OnRNFR},
    CommandRow{"RNTO", true, &COnLineClient::OnRNTO},
    CommandRow{"DELE", true, &COnLineClient::OnDELE},
    CommandRow{"RMD", true, &COnLineClient::OnRMD},
    CommandRow{"XRMD", true, &COnLineClient::OnRMD},
    CommandRow{"MKD", true, &COnLineClient::OnMKD},
    CommandRow{"XMKD", true, &COnLineClient::OnMKD},
    CommandRow{"SITE", true, &COnLineClient::OnSITE},
};

class CNormalMode final : public ISessionMode {
public:
    void DispatchCommand(COnLineClient& client) override { client.DispatchCommand(); }
};

// A hash of no account's password, made once with the hashing of the stored
// ones: a password for an account that does not exist, or whose stored text
// cannot be read, is checked against it, so the refusal costs what a wrong
// password costs and its timing tells nothing about which accounts exist.
const std::string& DummyPasswordHash() {
    static const std::string hash = HashPassword("no account has this password").value_or("");
    return hash;
}

void SpendPasswordCheck(const std::string& password) {
    [[maybe_unused]] const bool never = VerifyPasswordHash(password, DummyPasswordHash());
}

bool IsAnonymous(const std::string& id) {
    return EqualsNoCase(id, kAnonymous);
}

std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result.append(to);
        start = at + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

} // namespace

std::unique_ptr<ISessionMode> MakeNormalMode() {
    return std::make_unique<CNormalMode>();
}

void COnLineClient::DispatchCommand() {
    if (m_arrToken.empty() || m_arrToken[0].empty()) {
        m_arrToken.clear();
        return;
    }
    const std::string word = m_arrToken[0];
    const std::string argument = m_arrToken.size() > 1 ? m_arrToken[1] : std::string();

    // The password is logged only for an anonymous account without one.
    const std::string userId = UserID();
    bool masked = false;
    if (EqualsNoCase(word, "PASS")) {
        const CUser* account = Settings().Users.FindUser(userId);
        const bool storedPassword = account && !account->HasEmptyPassword();
        masked = !IsAnonymous(userId) || storedPassword;
    }
    // A zero byte never reaches a handler; the log shows the text before it.
    const bool holdsZero = argument.find('\0') != std::string::npos;
    LogHeldSessionLine(LIF_SERVER | LIF_USER, LOG_COMMAND,
                       masked ? std::string(kMaskedPass)
                              : word + " " + argument.substr(0, argument.find('\0')));
    SetLastCommandTime(std::time(nullptr));

    const CommandRow* row = nullptr;
    for (const auto& candidate : kNormalCommands)
        if (EqualsNoCase(word, candidate.Verb)) {
            row = &candidate;
            break;
        }
    if (!IsOption(OPT_LOGGED_IN) && (!row || row->NeedsLogin)) {
        Reply(FTP_NOT_LOGGED_IN, kTextNotLoggedIn);
        PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
    } else if (!row) {
        Reply(FTP_BAD_COMMAND, kTextSyntaxError);
        PostSecureEvent(SEID_SERVER_UNKNOWN_COMMAND);
    } else if (holdsZero) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
    } else {
        (this->*row->Handler)(argument);
    }
    m_arrToken.clear();
}

void COnLineClient::AnswerOverlongLine() {
    if (!IsOption(OPT_LOGGED_IN)) {
        Reply(FTP_NOT_LOGGED_IN, kTextNotLoggedIn);
        PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
        return;
    }
    Reply(FTP_BAD_COMMAND, kTextSyntaxError);
    PostSecureEvent(SEID_SERVER_UNKNOWN_COMMAND);
}

void COnLineClient::OnAUTH(const std::string&) {
    Reply(FTP_BAD_COMMAND, kTextSyntaxError);
}

void COnLineClient::OnUSER(const std::string& argument) {
    // The dummy hash is made before any PASS needs it, so no PASS pays for
    // its making.
    DummyPasswordHash();
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const std::string id = IsAnonymous(argument) ? std::string(kAnonymous) : argument;
    bool first = false;
    {
        std::lock_guard lock(m_identityLock);
        // A second USER keeps the first ID.
        if (m_strUserID.empty()) {
            m_strUserID = id;
            first = true;
        }
    }
    if (first) {
        if (!Settings().Users.FindUser(id)) {
            PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
            SetState(kSetBits, CS_UNKNOWN_USER);
        } else {
            m_engine.Clients().SetClientInfo(*this, Settings());
            RepostPendingLog(id, GroupName());
        }
    }
    Reply(FTP_NEED_PASSWORD, kTextNeedPassword);
}

bool COnLineClient::CheckPassword(const std::string& password) const {
    const std::string id = UserID();
    const CUser* account = Settings().Users.FindUser(id);
    if (!account || account->IsPasswordUnreadable()) {
        SpendPasswordCheck(password);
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

bool COnLineClient::LoginAdmission() {
    COnLineClientManager& clients = m_engine.Clients();
    const CSettingsSnapshot& settings = Settings();
    const std::string id = UserID();
    struct Refusal {
        int Code;
        unsigned Text;
        WORD Event;
    };
    // Counting the other logged-in sessions and marking this one logged in is
    // one step, so two logins of one account cannot both take the last place.
    std::lock_guard admission(clients.LoginLock());
    std::optional<Refusal> refusal;
    if (!clients.CheckUserLimit(settings, id, this))
        refusal = Refusal{FTP_UNAVAILABLE, kTextTooManyUsers, SEID_USER_CONNECT_LIMIT};
    else if (!clients.CheckUserIPLimit(settings, id, m_strIP, this))
        refusal = Refusal{FTP_UNAVAILABLE, kTextTooManyFromIP, SEID_USER_IP_CONNECT_LIMIT};
    else if (!clients.CheckUserIP(settings, id, m_strIP))
        refusal = Refusal{FTP_NOT_LOGGED_IN, kTextIPDenied, SEID_USER_IP_DENIED};
    else if (clients.IsBlackListed(id, m_strIP))
        refusal = Refusal{FTP_UNAVAILABLE, kTextBlackListed, SEID_SERVER_BLACKLIST};
    if (refusal) {
        Reply(refusal->Code, refusal->Text);
        PostSecureEvent(refusal->Event);
        Close();
        return false;
    }
    SetOption(kSetBits, OPT_LOGGED_IN);
    return true;
}

void COnLineClient::OnPASS(const std::string& argument) {
    if (IsState(CS_UNKNOWN_USER)) {
        SpendPasswordCheck(argument);
        Reply(FTP_NOT_LOGGED_IN, kTextNotLoggedIn);
        Close();
        return;
    }
    if (--m_nPassTries <= 0) {
        SetState(kClearBits, CS_RESERVED);
        SetState(kSetBits, CS_LOGIN_FAILED);
        PostUpdated();
        PostSecureEvent(SEID_SERVER_BAD_PASSWORD);
        Close();
        return;
    }
    if (!CheckPassword(argument)) {
        Reply(FTP_NOT_LOGGED_IN, kTextNotLoggedIn);
        PostSecureEvent(SEID_SERVER_BAD_PASSWORD);
        Close();
        return;
    }
    if (!LoginAdmission())
        return;

    if (const CUser* account = Settings().Users.FindUser(UserID())) {
        if (account->MaxQuota > 0)
            m_thread.RequestUsedSpace(COnLineClientThread::kOwnHome);
        m_nUpRatio.store(account->UpRatios);
        m_nDownRatio.store(account->DownRatios);
        m_bNoPrivatePortIP = account->IsNoVirtualPortIP() != 0;
    }
    const std::string home = HomePath();
    struct stat status {};
    if (::stat(home.c_str(), &status) != 0)
        m_engine.ReportOSCallError(ECODE_FOLDER_NOTFOUND, errno, home);

    m_nPassTries = kPassTries;
    SetState(kClearBits, CS_RESERVED);
    SetState(kSetBits, CS_LOGGED_IN);
    PostUpdated();
    PostModeChanged();
    PostSecureEvent(SEID_USER_LOGIN);
    SendLoginMsg();
    Reply(FTP_LOGGED_IN, kTextLoggedIn);
}

void COnLineClient::SendLoginMsg() {
    const CUser* account = Settings().Users.FindUser(UserID());
    if (!account)
        return;
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(kTextSendLoginMsg));
    SendMessageLines("230- ", account->LoginMsgText, account->LoginMsgFile);
}

void COnLineClient::SendMessageLines(const std::string& prefix, const std::string& text,
                                     const std::string& path) {
    // A line that cannot be sent ends the message: the connection is gone.
    auto sendLine = [this, &prefix](const std::string& line) {
        const std::string wire = prefix + line + "\r\n";
        return SendControl(wire.data(), static_cast<int>(wire.size())) ==
               static_cast<int>(wire.size());
    };
    if (!text.empty()) {
        // Line breaks may be stored as CR LF or as LF alone.
        const std::string lines = ReplaceAll(ReplaceAll(text, "\r\n", "\t"), "\n", "\t");
        for (const auto& piece : SplitTrimmed(lines, "\t"))
            if (!sendLine(piece))
                break;
        return;
    }
    if (path.empty())
        return;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int error = errno;
        m_engine.ReportOSCallError(ECODE_CFILE_OPEN, error, path);
        m_engine.ServerLog(LIF_SERVER | LIF_RAWTEXT | LIF_ERROR, path);
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!sendLine(line))
            return;
    }
    if (file.bad())
        m_engine.ReportOSCallError(ECODE_CFILE_EXCEPTION, errno, path);
}

void COnLineClient::OnQUIT(const std::string&) {
    if (m_bClosing.load())
        return;
    // A data connection prepared by PASV or PORT and not yet used is closed
    // with its own reply; a running transfer is ended by the session's close.
    if (IsDataSocketOpen() && !IsState(CS_STOR_RUNNING | CS_RETR_RUNNING | CS_APPE_RUNNING)) {
        CloseDataSocket();
        Reply(FTP_TRANSFER_DONE, kTextDataClosed);
    }
    Reply(FTP_GOODBYE, kTextGoodbye);
    m_dwOption.store(0);
    Close();
}

void COnLineClient::OnTYPE(const std::string& argument) {
    // A new type applies to the next transfer; the running one is cancelled.
    if (IsState(CS_STOR_RUNNING | CS_RETR_RUNNING | CS_APPE_RUNNING))
        OnABOR();
    if (argument == "A" || argument == "ASCII") {
        m_nType = TYPE_ASCII;
        Reply(FTP_OK, kTextTypeA);
    } else if (argument == "I" || argument == "BINARY") {
        m_nType = TYPE_IMAGE;
        Reply(FTP_OK, kTextTypeI);
    } else {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
    }
}

void COnLineClient::OnSYST(const std::string&) {
    ReplyText(FTP_SYSTEM, FormatText(res::LoadString(kTextSystem).c_str(), kSystemLevel));
}

void COnLineClient::OnNOOP(const std::string&) {
    Reply(FTP_OK, kTextNoop);
}

bool COnLineClient::CheckAdmission() {
    COnLineClientManager& clients = m_engine.Clients();
    const CSettingsSnapshot& settings = Settings();
    const int limit = settings.Server.MaxConnectUser;
    const std::string host = Host();
    auto refuse = [&](unsigned replyText, const std::string& logText, WORD event) {
        Reply(FTP_UNAVAILABLE, replyText);
        m_engine.AddLog(0, LIF_SERVER | LIF_ERROR, LOG_SERVER, {}, {}, m_strIP, host, logText);
        PostSecureEvent(event);
        OnQUIT();
        return false;
    };
    // The list already holds this session.
    if (limit > 0 && limit <= clients.GetCount() - 1)
        return refuse(kTextTooManyUsers, res::LoadString(kTextConnectLimitLog),
                      SEID_SERVER_CONNECT_LIMIT);
    if (!clients.CheckServerIP(settings, m_strIP))
        return refuse(kTextIPDenied,
                      FormatText(res::LoadString(kTextDeniedIPLog).c_str(), m_strIP.c_str()),
                      SEID_SERVER_IP_DENIED);
    return true;
}

} // namespace bv
