#include "services/LogFiles.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEmptyColumn = " , ";
constexpr std::string_view kColumnEnd = ", ";
constexpr std::string_view kErrorPrefix = "Error : ";
constexpr std::string_view kExtension = ".TXT";
constexpr std::string_view kServerPrefix = "BVFTPDLOG_";
constexpr std::string_view kServerSingleName = "FILE";
// A dated name holds the year in five digits, then month and day: 9 digits.
constexpr std::size_t kDateDigits = 9;

std::tm LocalDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

// The local day `days` days before `when`, at noon so that a change of
// daylight-saving time cannot move it to the neighbouring day.
std::tm DaysBefore(std::time_t when, int days) {
    std::tm day = LocalDate(when);
    day.tm_mday -= days;
    day.tm_hour = 12;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    std::time_t shifted = std::mktime(&day);
    return LocalDate(shifted);
}

std::string DateDigits(const std::tm& day) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%05d%02d%02d", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return digits;
}

// "BVFTPDLOG_", "GROUPLOG_<name>_" or "USERLOG_<name>_".
std::string FilePrefix(ELogTarget target, std::string_view name) {
    switch (target) {
    case ELogTarget::Server:
        return std::string(kServerPrefix);
    case ELogTarget::Group:
        return "GROUPLOG_" + std::string(name) + "_";
    case ELogTarget::User:
        return "USERLOG_" + std::string(name) + "_";
    }
    return {};
}

std::string_view SingleFileStem(ELogTarget target) {
    return target == ELogTarget::Server ? kServerSingleName : std::string_view();
}

std::string DatedName(ELogTarget target, std::string_view name, const std::tm& day) {
    return FilePrefix(target, name) + DateDigits(day) + std::string(kExtension);
}

std::string FormatTime(std::time_t when, const char* format) {
    std::tm local = LocalDate(when);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

// Puts the arguments in place of the "%s" marks of a string-table text, in
// order; "%%" stands for "%". A text from a language pack is never handed to
// printf, so a stray mark in it cannot read beyond the arguments.
std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The length of the UTF-8 sequence at the start of `text` when it encodes a C1
// control (U+0080-U+009F), a bidirectional embedding or override
// (U+202A-U+202E) or an isolate (U+2066-U+2069); 0 otherwise.
std::size_t UnsafeSequenceLength(std::string_view text) {
    auto at = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F)
        return 2;
    if (at(0) == 0xE2 && at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE)
        return 3;
    if (at(0) == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)
        return 3;
    return 0;
}

void AppendColumn(std::string& line, std::string_view value) {
    if (value.empty()) {
        line += kEmptyColumn;
        return;
    }
    line += EscapeControlChars(value);
    line += kColumnEnd;
}

} // namespace

bool IsUsableLogName(std::string_view name) {
    if (name.empty())
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; });
}

std::string MakeLogFileName(ELogTarget target, std::string_view name, DWORD flags,
                            std::time_t now) {
    if (target != ELogTarget::Server && !IsUsableLogName(name))
        return {};
    if (flags & LOG_WEEKLY_FILE) {
        // A week begins on Sunday; its file carries that Sunday's date.
        return DatedName(target, name, DaysBefore(now, LocalDate(now).tm_wday));
    }
    if (flags & LOG_DAILY_FILE)
        return DatedName(target, name, LocalDate(now));
    if (flags & LOG_SINGLE_FILE)
        return FilePrefix(target, name) + std::string(SingleFileStem(target)) +
               std::string(kExtension);
    return {};
}

std::string MakeDailyLogFileName(ELogTarget target, std::string_view name, std::time_t now,
                                 int daysBack) {
    if (target != ELogTarget::Server && !IsUsableLogName(name))
        return {};
    return DatedName(target, name, DaysBefore(now, daysBack));
}

namespace {

bool IsDate(std::string_view text) {
    return text.size() == kDateDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool IsLogFileNameOf(ELogTarget target, std::string_view name, std::string_view fileName) {
    if (target != ELogTarget::Server && !IsUsableLogName(name))
        return false;
    const std::string prefix = FilePrefix(target, name);
    if (!fileName.starts_with(prefix) || !fileName.ends_with(kExtension))
        return false;
    if (fileName.size() < prefix.size() + kExtension.size())
        return false;
    if (target == ELogTarget::Server)
        return true;
    // The pattern of group "a" also matches the files of group "a_b" in the
    // same folder: a middle that is another name's single or dated stem
    // belongs to that target.
    std::string_view stem =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - kExtension.size());
    const std::size_t mark = stem.rfind('_');
    return mark == std::string_view::npos ||
           !(mark + 1 == stem.size() || IsDate(stem.substr(mark + 1)));
}

std::string MakeLogFileHeader(ELogTarget target, std::string_view name, std::time_t now) {
    const std::string time = FormatTime(now, "%Y-%m-%d(%H:%M:%S)");
    const std::string shownName = EscapeControlChars(name);
    switch (target) {
    case ELogTarget::Server:
        return FillText(res::LoadString(ids::kLogHeaderServer), {time});
    case ELogTarget::Group:
        return FillText(res::LoadString(ids::kLogHeaderGroup), {shownName, time});
    case ELogTarget::User:
        return FillText(res::LoadString(ids::kLogHeaderUser), {shownName, time});
    }
    return {};
}

namespace {

// The server's own texts keep their line breaks; anything else may hold what a
// client sent and is escaped whole.
std::string LineText(const CLogItem& item) {
    return EscapeControlChars(item.m_strText, (item.m_dwFlags & LIF_OWNTEXT) != 0);
}

} // namespace

std::optional<std::string> ComposeLogLine(const CLogItem& item, DWORD flags, ELogTarget target) {
    std::string line;
    if (item.IsRawLine()) {
        if (item.IsErrorLine())
            line += kErrorPrefix;
        line += LineText(item);
        line += kLineEnd;
        return line;
    }
    if (!item.HasCategory(flags & LOG_CATEGORIES))
        return std::nullopt;

    char objectID[16];
    std::snprintf(objectID, sizeof objectID, "[%08X]", static_cast<unsigned>(item.m_dwObjectID));
    line += objectID;

    if (flags & LOG_TIME)
        line += FormatTime(item.m_tTime, "%Y-%m-%d(%H:%M:%S), ");
    else
        line += kEmptyColumn;

    if ((flags & LOG_IP) && !item.m_strAddress.empty()) {
        if (!item.m_strHost.empty()) {
            line += EscapeControlChars(item.m_strHost);
            line += '[';
            line += EscapeControlChars(item.m_strAddress);
            line += ']';
        } else {
            line += EscapeControlChars(item.m_strAddress);
        }
        line += kColumnEnd;
    } else {
        line += kEmptyColumn;
    }

    // A group's own file needs no group column: every line there is the group's.
    if (target != ELogTarget::Group)
        AppendColumn(line, item.m_strGroup);
    AppendColumn(line, item.m_strUser);

    line += LineText(item);
    line += kLineEnd;
    return line;
}

std::string EscapeControlChars(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](std::string_view bytes) {
        for (char c : bytes) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte) && !(keepLineBreaks && (c == '\r' || c == '\n'))) {
            escape(text.substr(i, 1));
            continue;
        }
        // A C1 control or a bidirectional override or isolate, as UTF-8: the
        // latter reorder what a reader sees ("adm" U+202E "nigol.exe" reads
        // "admexe.login"). Other bytes above 0x7F pass as they are, also
        // those of text in another code page.
        if (const std::size_t length = UnsafeSequenceLength(text.substr(i)); length > 0) {
            escape(text.substr(i, length));
            i += length - 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace bv
