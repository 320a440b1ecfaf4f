#pragma once
// The log files' own format: their names, their header and the layout of one
// line. Pure functions of their arguments, so the writer and the log windows
// agree on every byte.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "services/LogItem.h"

namespace bv {

// Whose log a file is.
enum class ELogTarget { Server, Group, User };

// A group or account name that can stand in a file name: not empty, and nothing
// that could lead out of the log folder.
bool IsUsableLogName(std::string_view name);

// The name (without folder) of the target's current file at `now`, from the
// file-mode bits of `flags`: weekly wins over daily, daily over single. Empty
// when no mode bit is set or the name is not usable.
std::string MakeLogFileName(ELogTarget target, std::string_view name, DWORD flags, std::time_t now);

// The daily file name of the local day `daysBack` days before `now`.
std::string MakeDailyLogFileName(ELogTarget target, std::string_view name, std::time_t now,
                                 int daysBack);

// TRUE when `fileName` matches the target's file pattern (its prefix, any
// middle, ".TXT") and is no other target's file; retention deletes such files
// unless they are kept.
bool IsLogFileNameOf(ELogTarget target, std::string_view name, std::string_view fileName);

// The header written once into a new file, with `now` as its time.
std::string MakeLogFileHeader(ELogTarget target, std::string_view name, std::time_t now);

// The bytes of one record in a target's file whose options are `flags`, line
// end included; nothing when the target's categories leave the record out.
std::optional<std::string> ComposeLogLine(const CLogItem& item, DWORD flags, ELogTarget target);

// Control characters (C0, DEL, and C1 and the bidirectional overrides and
// isolates in UTF-8) written as "\xHH" per byte, so that no text that came
// from a client can end a line early, forge another one or reorder what is
// shown. `keepLineBreaks` leaves CR and LF as they are, for the server's own
// texts only.
std::string EscapeControlChars(std::string_view text, bool keepLineBreaks = false);

} // namespace bv
