/*
 * Parses a line-oriented key/value manifest into an ordered list of records and answers lookups on
 * it. Load and LoadText pass each line from GetLine to AddLine, which trims it, splits off a
 * trailing ';' or '#' comment and then splits key from value at the first separator character.
 * Lookups scan the records in order and take the first non-comment match. Each load appends to the
 * records already held rather than replacing them, and the count it returns includes the earlier
 * ones.
 */
#include "updater/core/UpdateManifest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrin {

namespace {

std::string Trim(const std::string& text, const char* leading, const char* trailing) {
    std::size_t start = text.find_first_not_of(leading);
    if (start == std::string::npos)
        return {};
    std::size_t end = text.find_last_not_of(trailing);
    if (end == std::string::npos || end < start)
        return {};
    return text.substr(start, end - start + 1);
}

std::string TrimLine(const std::string& text) {
    // Leading blanks and tabs, trailing tabs, line ends and blanks.
    std::string trimmed = Trim(text, " \t", " \t\r\n");
    return trimmed.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : trimmed;
}

} // namespace

// strtol skips leading whitespace and stops at the first non-digit, so "12abc" gives 12 and "abc"
// gives 0; an out-of-range number gives strtol's clamped LONG_MAX or LONG_MIN.
long LeadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return errno == ERANGE ? value : 0;
    return value;
}

std::optional<std::string> CUpdateManifest::GetLine(std::istream& in) {
    std::string line;
    // The buffer starts at 1000 bytes and doubles when full.
    line.reserve(1000);
    // Reading byte by byte means a final line with no line end is still returned, and a "\r\n" end
    // stays in the text until TrimLine strips it.
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (line.size() == line.capacity())
            line.reserve(line.capacity() * 2);
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

std::size_t CUpdateManifest::Load(const std::string& path, const std::string& separators) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    while (std::optional<std::string> line = GetLine(in))
        AddLine(std::move(*line), separators);
    return m_records.size();
}

std::size_t CUpdateManifest::LoadText(const std::string& text, const std::string& separators) {
    std::istringstream in(text);
    while (std::optional<std::string> line = GetLine(in))
        AddLine(std::move(*line), separators);
    return m_records.size();
}

void CUpdateManifest::AddLine(std::string raw, const std::string& separators) {
    std::string line = TrimLine(raw);
    SRecord record;
    // Any ';' or '#' after the first character ends the data part, so "Size=10 ; bytes" gives key
    // "Size", value "10" and comment " bytes"; a value can never contain either character.
    std::size_t mark = line.find_first_of(";#");
    if (mark != std::string::npos && mark > 0) {
        record.comment = line.substr(mark + 1);
        line.erase(mark);
    }
    // Blank lines and whole-line comments are kept as comment records, so the records follow the
    // input line for line; FindKey skips them.
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        SRecord comment;
        comment.isComment = true;
        comment.comment = TrimLine(raw);
        m_records.push_back(std::move(comment));
        return;
    }
    // Only the first separator splits, so "a=b=c" gives key "a" and value "b=c"; a line with no
    // separator becomes a key with an empty value.
    std::size_t split = line.find_first_of(separators);
    if (split == std::string::npos) {
        record.key = TrimLine(line);
    } else {
        record.key = TrimLine(line.substr(0, split));
        record.value = TrimLine(line.substr(split + 1));
    }
    m_records.push_back(std::move(record));
}

std::optional<std::string> CUpdateManifest::GetValue(const std::string& key) const {
    long index = FindKey(key);
    if (index < 0)
        return std::nullopt;
    return m_records[static_cast<std::size_t>(index)].value;
}

bool CUpdateManifest::GetInt(const std::string& key, long& out) const {
    std::optional<std::string> value = GetValue(key);
    if (!value)
        return false;
    // A present key always writes out, with 0 when its value has no leading number.
    out = LeadingNumber(*value);
    return true;
}

long CUpdateManifest::FindKey(const std::string& key) const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (!m_records[i].isComment && m_records[i].key == key)
            return static_cast<long>(i);
    }
    return -1;
}

void CUpdateManifest::RemoveAt(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
        return;
    m_records.erase(m_records.begin() + index);
}

} // namespace kestrin
