#pragma once
// The control connection of a session: what the client sends, assembled into
// command lines and split into the command word and its argument, and what
// the session answers, line by line, with the reply logged.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineServices.h"
#include "platform/UniqueFd.h"

namespace bv {

class COnLineClient;

// The control line buffer holds at most this much text.
inline constexpr int kMaxLineLength = 4096;

// What one read of the control connection brought.
struct CControlInput {
    struct Line {
        std::string Text;
        bool Overlong = false; // thrown away whole: answered once, never run
    };
    bool Closed = false;    // the client closed or reset the connection
    bool OutOfBand = false; // a Telnet interrupt came with the lines
    std::vector<Line> Lines;
};

class CControlChannel {
public:
    CControlChannel(COnLineClient& session, UniqueFd control);
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;

    int Fd() const { return m_sock.get(); }
    // Shuts the connection down; safe from any thread. The descriptor stays
    // open until the session is destroyed, so its number is never reused
    // while another thread may still shut it down.
    void Shut();
    bool IsShut() const { return m_bShut.load(); }
    // TRUE when a command waits to be read.
    bool HasInput() const;

    // Sends every byte, waiting for room while the client is slow; the wait
    // ends with the connection or after a minute without progress. The bytes
    // sent, or -1.
    int Send(const char* data, int length, int flags = 0);
    // Reads what the client sent (worker thread), waiting a little for it
    // unless the caller has just seen it waiting (`waiting`); the whole lines
    // it completes, or that the connection ended.
    CControlInput Read(bool waiting);

    // Splits one line into the command word and its argument.
    int ParseCommand(const std::string& line);
    // The command word of a line, as ParseCommand splits it.
    static std::string CommandWord(std::string_view line);
    // What may end the work a command started (a transfer, a listing): a
    // line whose command word is ABOR or QUIT, in any letter case.
    static bool EndsTheRunningWork(std::string_view line);
    // TRUE when a whole line waiting on the connection, as Read will make it
    // (Telnet interrupt pairs out), ends the running work, or when the client
    // has closed the connection. Nothing is taken off the connection (worker
    // thread).
    bool PeekAsksToEnd() const;
    const std::vector<std::string>& Tokens() const { return m_tokens; }
    void ClearTokens() { m_tokens.clear(); }

    // Replies: one line "code text" and CR LF; FALSE when it did not all go out.
    bool Reply(int code, unsigned textId);
    bool ReplyText(int code, const std::string& text);
    // A folder mode's reply sent after the mode has been left: it is still
    // logged with that mode's tag and to the group's log.
    bool ReplyFromMode(int code, const std::string& text, const std::string& tag);
    // Logs the connect line and greets with 220 (string 128 for an empty text).
    void SendWelcome(const std::string& text);
    // An account's or a group's message text or file as lines with `prefix`.
    void SendMessageLines(const std::string& prefix, const std::string& text,
                          const std::string& path);
    // While muted, replies are neither sent nor logged (a silent folder switch).
    void SetRepliesMuted(bool muted) { m_bMuted = muted; }
    // The code of the first reply sent since StartAnswer; 0 for none.
    void StartAnswer() { m_nFirstReply = 0; }
    int FirstReplyCode() const { return m_nFirstReply; }
    // Where replies go besides the session's own logs (see CModeReplies).
    DWORD ModeReplyFlags() const { return m_dwModeReplyFlags; }
    void SetModeReplyFlags(DWORD flags) { m_dwModeReplyFlags = flags; }

private:
    // How the ratio lines in front of a 226 are logged: as the two lines
    // (the tag on the first only), or as one record under the tag.
    enum class RatioLog { TwoLines, OneRecord };
    bool SendReply(int code, const std::string& text, const std::string& tag, DWORD flags,
                   RatioLog ratioLog);

    COnLineClient& m_session;
    UniqueFd m_sock;
    std::atomic<bool> m_bShut{false};

    // Worker thread only. The text after the last line end, waiting for the
    // rest of its line (at most kMaxLineLength bytes); empty between whole
    // lines, so an idle session holds no line buffer.
    std::string m_line;
    bool m_bOutOfBand = false;
    bool m_bDiscardingLine = false; // the line being received is over-long
    std::vector<std::string> m_tokens;
    bool m_bMuted = false;
    int m_nFirstReply = 0;
    DWORD m_dwModeReplyFlags = 0;
};

} // namespace bv
