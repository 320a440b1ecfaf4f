#pragma once
// The string-table ids of the replies and log lines that several parts of
// the session engine send; ids only one file uses stay in that file.

namespace bv {

inline constexpr unsigned kTextGreeting = 128;
inline constexpr unsigned kTextSocket = 61229;
inline constexpr unsigned kTextBind = 61233;
inline constexpr unsigned kTextListen = 61235;
inline constexpr unsigned kTextAccessFile = 61266;
inline constexpr unsigned kTextSyntaxError = 61282;
inline constexpr unsigned kTextBadArgument = 61283;
inline constexpr unsigned kTextAccessDenied = 61293;
inline constexpr unsigned kTextNotFound = 61294;
inline constexpr unsigned kTextCurrentDir = 61295;
inline constexpr unsigned kTextTransferDone = 61301;
inline constexpr unsigned kTextNoSuchEntry = 61304;
inline constexpr unsigned kTextTransferFailed = 61308;
inline constexpr unsigned kTextBadSequence = 61317;
inline constexpr unsigned kTextCdupFailed = 61322;
inline constexpr unsigned kTextCwdFailed = 61325;
inline constexpr unsigned kTextParseError = 61339;
inline constexpr unsigned kTextTransferAborted = 61351;

} // namespace bv
