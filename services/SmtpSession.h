#pragma once
// One SMTP dialogue that hands one message to one server: greeting, EHLO (or
// HELO), STARTTLS when offered, AUTH LOGIN when asked for (and only where the
// credentials cannot be read on the way), the mail transaction and QUIT.
// Every wait has a time-out and asks the stop check in short steps, so a
// silent server cannot hold up the program's exit. Every failure leaves a
// readable error text; the credentials never appear in it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

struct sockaddr;

namespace bv {

class CReportMail;

// Expected replies, by the index each step asks for.
enum SmtpReplyIndex {
    SMTP_REPLY_OK = 0,             // 250
    SMTP_REPLY_READY = 1,          // 220
    SMTP_REPLY_DATA = 2,           // 354
    SMTP_REPLY_BYE = 3,            // 221
    SMTP_REPLY_AUTH_CHALLENGE = 4, // 334
    SMTP_REPLY_AUTH_OK = 5,        // 235
};

inline constexpr std::chrono::milliseconds kDefaultSmtpTimeout{60000};

// Whether the login may go out on a connection to `server`: only under TLS, or
// to a server on a loopback address, where the bytes cross no network.
bool MaySendCredentials(bool encrypted, const sockaddr* server);

class CSmtpSession {
public:
    // `server` may be null for none; the report sets both later.
    explicit CSmtpSession(const char* server = nullptr, int port = 25);
    virtual ~CSmtpSession();
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    // A null server changes nothing.
    void SetServer(const char* server, int port);
    void SetAuth(const std::string& account, const std::string& password);
    // The longest wait for the connection, for one reply or for one send.
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Asked between short waits; TRUE gives the exchange up at once.
    void SetStopCheck(std::function<bool()> stopRequested) {
        m_stopRequested = std::move(stopRequested);
    }

    bool Connect();
    bool SendMessage(CReportMail& message);
    bool Quit();
    const std::string& GetLastErrorText() const { return m_strLastError; }
    bool IsConnected() const { return m_bConnected != 0; }
    bool IsEncrypted() const;

protected:
    virtual bool PrepareMessage(CReportMail& message);
    virtual bool Transmit(CReportMail& message);

private:
    struct TlsState;
    enum class WaitResult { Ready, TimedOut, Stopped };
    enum class ReadResult { Received, Closed, Failed, TimedOut, Stopped };

    bool OpenSocket();
    bool Greet();
    bool StartTls();
    bool Authenticate();
    void CloseSocket();

    WaitResult WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;
    bool SendText(std::string_view text);
    ReadResult ReceiveSome(std::chrono::steady_clock::time_point deadline);
    // Reads one whole reply, continuation lines included, into m_reply.
    bool ReadReply();
    // Reads a reply and checks its code against the index; sets the error text.
    bool ExpectReply(int index);
    int ReplyCode() const;
    void SetIoError();

    int m_bAuthenticate = 0;
    std::string m_strAccount;  // Base64, as AUTH LOGIN sends it
    std::string m_strPassword; // Base64, as AUTH LOGIN sends it
    std::string m_strLastError = "SMTP::OK";
    int m_bConnected = 0;
    int m_nPort = 25;
    std::string m_strServer;

    UniqueFd m_socket;
    std::unique_ptr<TlsState> m_tls;
    std::chrono::milliseconds m_timeout = kDefaultSmtpTimeout;
    std::function<bool()> m_stopRequested;
    std::string m_inbox;              // received bytes not yet read as reply lines
    std::vector<std::string> m_reply; // lines of the last reply, without line ends
    ReadResult m_lastRead = ReadResult::Received;
    bool m_offersStartTls = false;
};

} // namespace bv
