/*
 * Carries one SMTP session over a non-blocking socket, optionally upgraded to TLS with OpenSSL.
 * Connect opens the socket and reads the greeting, then runs Greet, StartTls when offered, and
 * Authenticate; SendMessage and Quit follow while connected. Every exchange goes through SendText
 * and ReadReply, which share m_inbox (bytes not yet taken as lines) and m_reply (the last reply).
 * Both wait through WaitFor, which asks the stop check between polls of at most 50 ms. Each
 * failing step leaves its reason in m_strLastError.
 */
#include "services/SmtpSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/LocalAddresses.h"
#include "services/MimeMessage.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop check.
constexpr std::chrono::milliseconds kWaitSlice{50};
// Largest piece ReceiveSome takes per read; it returns after one piece, so ReadReply checks its
// byte limit again after each one.
constexpr std::size_t kReceiveBlock = 2048;
// A reply longer than this, all its lines counted, is not SMTP; the session
// gives it up.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// Longest local host name sent after EHLO or HELO; longer names are cut.
constexpr std::size_t kMaxHostNameLength = 80;

struct ReplyInfo {
    int code;
    const char* text;
};
// Indexed by SmtpReplyIndex: each entry's position must match that enum's value, since ExpectReply
// looks up kReplies[index] directly. The text goes into the error message when the code differs.
constexpr ReplyInfo kReplies[] = {
    {250, "SMTP server error"},
    {220, "SMTP server not available"},
    {354, "SMTP server not ready for data"},
    {221, "SMTP server didn't terminate session"},
    {334, "SMTP server not authenticated"},
    {235, "SMTP server authentication failed"},
};

// The buffer starts zeroed and gethostname gets one byte less, so the name is always terminated
// even when cut short. An empty or failed lookup falls back to localhost.
std::string LocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string host(name);
    if (host.size() > kMaxHostNameLength)
        host.resize(kMaxHostNameLength);
    return host;
}

// True for a dotted IPv4 or an IPv6 literal; decides whether StartTls checks the certificate
// against an IP address or a host name.
bool IsNumericAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Every line that begins with "." gets one more, the first line included.
std::string DotStuffed(const std::string& body) {
    // For example "a\n.b" becomes "a\n..b" and ".x" becomes "..x", so no body line can be read by
    // the server as the end-of-data dot.
    std::string out;
    out.reserve(body.size() + 16);
    bool lineStart = true;
    for (char c : body) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Overwrites the bytes with OPENSSL_cleanse before clearing, so the old credential bytes do not
// stay in the string's buffer after clear.
void Cleanse(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace

bool MaySendCredentials(bool encrypted, const sockaddr* server) {
    return encrypted || IsLoopbackAddress(server);
}

// Owns the OpenSSL context and connection; the connection is freed before the context it was made
// from.
struct CSmtpSession::TlsState {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~TlsState() {
        if (ssl)
            SSL_free(ssl);
        if (context)
            SSL_CTX_free(context);
    }
};

CSmtpSession::CSmtpSession(const char* server, int port) : m_nPort(port) {
    if (server)
        m_strServer = server;
}

// QUIT is sent only on a connected session; CloseSocket runs anyway to drop a half-opened socket,
// and the credentials are wiped last.
CSmtpSession::~CSmtpSession() {
    if (m_bConnected)
        Quit();
    CloseSocket();
    Cleanse(m_strAccount);
    Cleanse(m_strPassword);
}

void CSmtpSession::SetServer(const char* server, int port) {
    if (!server)
        return;
    m_strServer = server;
    m_nPort = port;
}

// Stores the Base64 form AUTH LOGIN sends, after wiping any previous pair, and turns login on for
// the next Connect.
void CSmtpSession::SetAuth(const std::string& account, const std::string& password) {
    Cleanse(m_strAccount);
    Cleanse(m_strPassword);
    m_strAccount = CBase64TransferCoder().Encode(account);
    m_strPassword = CBase64TransferCoder().Encode(password);
    m_bAuthenticate = 1;
}

// True only while a handshake has succeeded: StartTls and CloseSocket reset m_tls on failure or
// close.
bool CSmtpSession::IsEncrypted() const {
    return m_tls && m_tls->ssl;
}

// ---- waiting, sending and receiving

CSmtpSession::WaitResult CSmtpSession::WaitFor(short events, Clock::time_point deadline) const {
    // Polls in slices of at most 50 ms so the stop check is asked between slices; with 120 ms left
    // it polls 50, 50, then 20 ms. A poll error other than EINTR counts as Ready, leaving the
    // following send or receive to report it.
    for (;;) {
        if (m_stopRequested && m_stopRequested())
            return WaitResult::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return WaitResult::TimedOut;
        pollfd entry{m_socket.get(), events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
        if (ready > 0)
            return WaitResult::Ready; // errors show in the call that follows
        if (ready < 0 && errno != EINTR)
            return WaitResult::Ready;
    }
}

bool CSmtpSession::SendText(std::string_view text) {
    // One deadline for the whole text, so a peer taking a few bytes at a time cannot stretch the
    // send past m_timeout.
    const Clock::time_point deadline = Clock::now() + m_timeout;
    while (!text.empty()) {
        short waitEvents = POLLOUT;
        if (IsEncrypted()) {
            // SSL_write takes an int length, so at most 1 MiB goes per call.
            int chunk = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
            int sent = SSL_write(m_tls->ssl, text.data(), chunk);
            if (sent > 0) {
                text.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            int error = SSL_get_error(m_tls->ssl, sent);
            // TLS may need to read before it can write, so the wait is then for input.
            if (error == SSL_ERROR_WANT_READ)
                waitEvents = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE)
                break;
        } else {
            ssize_t sent = ::send(m_socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                text.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
        }
        WaitResult wait = WaitFor(waitEvents, deadline);
        if (wait == WaitResult::Stopped) {
            m_lastRead = ReadResult::Stopped;
            SetIoError();
            return false;
        }
        if (wait == WaitResult::TimedOut) {
            m_lastRead = ReadResult::TimedOut;
            SetIoError();
            return false;
        }
    }
    // Reached only after a break on a hard send error, which is reported as a socket error.
    if (!text.empty()) {
        m_lastRead = ReadResult::Failed;
        SetIoError();
        return false;
    }
    return true;
}

// Returns after appending the first block received; on the TLS path it waits for output when the
// library asks to write first.
CSmtpSession::ReadResult CSmtpSession::ReceiveSome(Clock::time_point deadline) {
    char block[kReceiveBlock];
    for (;;) {
        // Asked before every read, not only when nothing waits: a server that
        // never pauses must not keep the session past its time or the stop.
        if (m_stopRequested && m_stopRequested())
            return ReadResult::Stopped;
        if (Clock::now() >= deadline)
            return ReadResult::TimedOut;
        short waitEvents = POLLIN;
        if (IsEncrypted()) {
            int got = SSL_read(m_tls->ssl, block, sizeof block);
            if (got > 0) {
                m_inbox.append(block, static_cast<std::size_t>(got));
                return ReadResult::Received;
            }
            int error = SSL_get_error(m_tls->ssl, got);
            if (error == SSL_ERROR_ZERO_RETURN)
                return ReadResult::Closed;
            if (error == SSL_ERROR_WANT_WRITE)
                waitEvents = POLLOUT;
            else if (error != SSL_ERROR_WANT_READ)
                return ReadResult::Failed;
        } else {
            ssize_t got = ::recv(m_socket.get(), block, sizeof block, 0);
            if (got > 0) {
                m_inbox.append(block, static_cast<std::size_t>(got));
                return ReadResult::Received;
            }
            if (got == 0)
                return ReadResult::Closed;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return ReadResult::Failed;
        }
        WaitResult wait = WaitFor(waitEvents, deadline);
        if (wait == WaitResult::Stopped)
            return ReadResult::Stopped;
        if (wait == WaitResult::TimedOut)
            return ReadResult::TimedOut;
    }
}

bool CSmtpSession::ReadReply() {
    m_reply.clear();
    const Clock::time_point deadline = Clock::now() + m_timeout;
    std::size_t replyBytes = 0; // of the lines already taken
    for (;;) {
        std::size_t end;
        // A line whose fourth character is '-' continues the reply; "250-SIZE\r\n250 OK\r\n" gives
        // two lines and ends at the second, and a bare "250" ends a reply too. Bytes after the
        // last line stay in m_inbox for the next reply.
        while ((end = m_inbox.find('\n')) != std::string::npos) {
            replyBytes += end + 1;
            if (replyBytes > kMaxReplyBytes)
                break;
            std::string line = m_inbox.substr(0, end);
            m_inbox.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            bool more = line.size() > 3 && line[3] == '-';
            m_reply.push_back(std::move(line));
            if (!more)
                return true;
        }
        // Catches both a line that crossed the limit inside the loop and an unfinished line that
        // already would; for example 60 KiB taken plus 5 KiB waiting exceeds 64 KiB.
        if (replyBytes + m_inbox.size() > kMaxReplyBytes) {
            m_reply.clear();
            m_inbox.clear();
            m_lastRead = ReadResult::Failed;
            m_strLastError = "SMTP::Reply too long";
            return false;
        }
        m_lastRead = ReceiveSome(deadline);
        if (m_lastRead != ReadResult::Received) {
            SetIoError();
            return false;
        }
    }
}

void CSmtpSession::SetIoError() {
    switch (m_lastRead) {
    case ReadResult::TimedOut:
        m_strLastError = "SMTP::Server time-out";
        break;
    case ReadResult::Stopped:
        m_strLastError = "SMTP::Stopped";
        break;
    default:
        m_strLastError = "SMTP::Socket Error";
        break;
    }
}

// Parses up to the first three characters; from_chars leaves code at 0 when they do not start with
// a digit, so an empty or garbled reply reads as 0.
int CSmtpSession::ReplyCode() const {
    if (m_reply.empty())
        return 0;
    const std::string& line = m_reply.front();
    int code = 0;
    std::from_chars(line.data(), line.data() + std::min<std::size_t>(line.size(), 3), code);
    return code;
}

bool CSmtpSession::ExpectReply(int index) {
    if (!ReadReply())
        return false;
    const ReplyInfo& expected = kReplies[index];
    int code = ReplyCode();
    if (code == expected.code)
        return true;
    // The text is cut at 511 characters; it holds the received code, the expected step's text and
    // the first reply line.
    char text[512];
    std::snprintf(text, sizeof text, "SMTP::[%d:%s] - %s", code, expected.text,
                  m_reply.front().c_str());
    m_strLastError = text;
    return false;
}

// ---- the dialogue

bool CSmtpSession::OpenSocket() {
    if (m_strServer.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(m_nPort);
    if (::getaddrinfo(m_strServer.c_str(), service.c_str(), &hints, &found) != 0)
        return false;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    // One deadline covers every address tried, not each one separately.
    const Clock::time_point deadline = Clock::now() + m_timeout;
    bool anySocket = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             entry->ai_protocol));
        if (!fd.valid())
            continue;
        anySocket = true;
        // Stored before connect so that WaitFor polls this socket.
        m_socket = std::move(fd);
        if (::connect(m_socket.get(), entry->ai_addr, entry->ai_addrlen) == 0)
            return true;
        // A non-blocking connect reports EINPROGRESS; writability then means it is done, and
        // SO_ERROR tells whether it succeeded.
        if (errno == EINPROGRESS && WaitFor(POLLOUT, deadline) == WaitResult::Ready) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0)
                return true;
        }
        m_socket.reset();
        if (m_stopRequested && m_stopRequested()) {
            // Given up for the stop: the server is not to blame.
            m_lastRead = ReadResult::Stopped;
            SetIoError();
            return false;
        }
    }
    // When sockets were made but none connected, the text set by Connect stays.
    if (!anySocket)
        m_strLastError = "SMTP::Unable to create the socket.";
    return false;
}

bool CSmtpSession::Connect() {
    if (m_bConnected)
        return true;
    // Set first so a failure without its own text, such as a failed name lookup, reads as this.
    m_strLastError = "SMTP::Unable to connect to server";
    if (!OpenSocket())
        return false;
    m_inbox.clear();
    // Reset so the Stopped check below sees only this attempt's reads.
    m_lastRead = ReadResult::Received;
    if (!ExpectReply(SMTP_REPLY_READY)) {
        // A stop while waiting for the greeting is not the server's silence.
        if (m_lastRead != ReadResult::Stopped)
            m_strLastError = "SMTP::Server didn't respond.";
        CloseSocket();
        return false;
    }
    // Any failure after the greeting closes the socket, so the next Connect starts anew.
    if (!Greet() || (m_offersStartTls && !StartTls()) || !Authenticate()) {
        CloseSocket();
        return false;
    }
    m_bConnected = 1;
    return true;
}

bool CSmtpSession::Greet() {
    const std::string host = LocalHostName();
    m_offersStartTls = false;
    if (!SendText("EHLO " + host + "\r\n") || !ReadReply())
        return false;
    if (ReplyCode() == kReplies[SMTP_REPLY_OK].code) {
        // Lines after the first carry one extension each after the four-character code and
        // separator, so "250-starttls" becomes STARTTLS. The offer counts only before encryption,
        // which means the repeated greeting after the handshake clears it.
        for (std::size_t i = 1; i < m_reply.size(); ++i) {
            std::string keyword = m_reply[i].size() > 4 ? m_reply[i].substr(4) : std::string();
            std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (keyword == "STARTTLS")
                m_offersStartTls = !IsEncrypted();
        }
        return true;
    }
    // A server that does not know EHLO is greeted the old way.
    return SendText("HELO " + host + "\r\n") && ExpectReply(SMTP_REPLY_OK);
}

bool CSmtpSession::StartTls() {
    if (!SendText("STARTTLS\r\n") || !ExpectReply(SMTP_REPLY_READY))
        return false;
    // Nothing the server sent before the handshake may be read as sent under it.
    m_inbox.clear();
    m_tls = std::make_unique<TlsState>();
    m_tls->context = SSL_CTX_new(TLS_client_method());
    bool ready = m_tls->context != nullptr;
    if (ready) {
        // Requires TLS 1.2 at least, and the peer's certificate must verify against the default
        // trust paths.
        SSL_CTX_set_min_proto_version(m_tls->context, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(m_tls->context);
        SSL_CTX_set_verify(m_tls->context, SSL_VERIFY_PEER, nullptr);
        m_tls->ssl = SSL_new(m_tls->context);
        ready = m_tls->ssl && SSL_set_fd(m_tls->ssl, m_socket.get()) == 1;
    }
    if (ready) {
        // The certificate must name the server we were told to use.
        if (IsNumericAddress(m_strServer)) {
            ready =
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_tls->ssl), m_strServer.c_str()) == 1;
        } else {
            // The server name also goes out as SNI, so the server can choose its certificate.
            SSL_set_tlsext_host_name(m_tls->ssl, m_strServer.c_str());
            ready = SSL_set1_host(m_tls->ssl, m_strServer.c_str()) == 1;
        }
    }
    const Clock::time_point deadline = Clock::now() + m_timeout;
    while (ready) {
        int result = SSL_connect(m_tls->ssl);
        if (result == 1)
            break;
        int error = SSL_get_error(m_tls->ssl, result);
        // Only a want-read or want-write is waited for; any other error, a stop or the deadline
        // ends the handshake as failed.
        short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                       : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                       : 0;
        if (events == 0 || WaitFor(events, deadline) != WaitResult::Ready)
            ready = false;
    }
    // Empties this thread's OpenSSL error queue so a later SSL_get_error is not misled by errors
    // left here.
    ERR_clear_error();
    if (!ready) {
        m_tls.reset();
        m_strLastError = "SMTP::Secure connection failed";
        return false;
    }
    // The greeting is repeated under encryption; what was offered before counts no more.
    return Greet();
}

bool CSmtpSession::Authenticate() {
    if (!m_bAuthenticate)
        return true;
    // One line removed from the EHLO reply on the way must not give the
    // account away: without TLS the login is refused, not sent in clear.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    auto* server = reinterpret_cast<sockaddr*>(&peer);
    if (::getpeername(m_socket.get(), server, &length) != 0 ||
        !MaySendCredentials(IsEncrypted(), server)) {
        m_strLastError = "SMTP::Login refused: the server offers no secure connection";
        return false;
    }
    if (!SendText("AUTH LOGIN\r\n") || !ReadReply())
        return false;
    // A server that does not take AUTH LOGIN gets the mail without a login.
    if (ReplyCode() != kReplies[SMTP_REPLY_AUTH_CHALLENGE].code)
        return true;
    // Each credential goes as one Base64 line: the account must draw another 334 and the password
    // a 235.
    return SendText(m_strAccount + "\r\n") && ExpectReply(SMTP_REPLY_AUTH_CHALLENGE) &&
           SendText(m_strPassword + "\r\n") && ExpectReply(SMTP_REPLY_AUTH_OK);
}

void CSmtpSession::CloseSocket() {
    // Shutdown needs the socket still open, so it precedes the resets; clearing m_inbox keeps
    // stale bytes out of the next session's replies.
    if (m_tls && m_tls->ssl && m_socket.valid())
        SSL_shutdown(m_tls->ssl); // one close-notify, without waiting for the answer
    m_tls.reset();
    m_socket.reset();
    m_inbox.clear();
    m_bConnected = 0;
}

bool CSmtpSession::SendMessage(CReportMail& message) {
    if (!m_bConnected) {
        m_strLastError = "SMTP::Must be connected";
        return false;
    }
    // PrepareMessage and Transmit are virtual; the transaction starts only once preparation
    // succeeds.
    return PrepareMessage(message) && Transmit(message);
}

bool CSmtpSession::PrepareMessage(CReportMail& message) {
    if (message.GetRecipientCount() == 0) {
        m_strLastError = "SMTP::No Recipients";
        return false;
    }
    message.FormatMessage();
    return true;
}

bool CSmtpSession::Transmit(CReportMail& message) {
    if (!m_bConnected) {
        m_strLastError = "SMTP::Must be connected";
        return false;
    }
    if (!SendText("MAIL FROM: <" + WithoutLineBreaks(message.m_strSenderAddress) + ">\r\n") ||
        !ExpectReply(SMTP_REPLY_OK))
        return false;
    for (int i = 0; i < message.GetRecipientCount(); ++i) {
        std::string address, name;
        message.GetRecipient(i, address, name);
        // A refused recipient does not stop the others; the server's word is not judged.
        if (!SendText("RCPT TO: <" + WithoutLineBreaks(address) + ">\r\n") || !ReadReply())
            return false;
    }
    if (!SendText("DATA\r\n") || !ExpectReply(SMTP_REPLY_DATA))
        return false;
    // Bare CR or LF from outside texts become CR LF first, so no line can hide
    // from the dot-stuffing or end the data early.
    std::string data = message.m_strHeader + DotStuffed(NormalizeLineEnds(message.m_strBody));
    // The body is followed by CR LF, a lone dot and CR LF, which ends the data.
    data += "\r\n.\r\n";
    return SendText(data) && ExpectReply(SMTP_REPLY_OK);
}

bool CSmtpSession::Quit() {
    if (!m_bConnected)
        return true;
    // The socket closes whether or not the server answered 221; the result only reports that
    // answer.
    bool matched = SendText("QUIT\r\n") && ExpectReply(SMTP_REPLY_BYE);
    CloseSocket();
    return matched;
}

} // namespace bv
