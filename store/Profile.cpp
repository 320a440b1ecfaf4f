/*
 * Keeps an INI file in memory as sections of lines, so reading and writing keys keeps the file's
 * comments, blank lines and order. Section 0 holds the lines before the first header and has no
 * name. m_sectionIndex maps each lower-cased name to its sections in file order. Writes set
 * m_dirty, and Flush (or the outermost EndUpdate) writes the whole text back, unless the file is
 * guarded after a failed read.
 */
#include "store/Profile.h"

#include <cerrno>
#include <charconv>

#include "platform/FileIO.h"
#include "platform/Text.h"
#include "platform/TextCompare.h"
#include "platform/Utf8Cut.h"
#include "store/ConfFile.h"

namespace bv {
namespace {

// A line of the file has no line feed left; its own blanks and a CR go.
constexpr std::string_view kLineBlanks = " \t\r";

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

CProfile::CProfile(std::string path) : m_path(std::move(path)) {
    Reload();
}

// A missing file (ENOENT) counts as an empty profile and lifts any guard. Any other read failure
// keeps the error in m_lastError and returns false.
bool CProfile::Reload() {
    m_sections.clear();
    m_sectionIndex.clear();
    m_sections.push_back(Section{});
    m_dirty = false;
    auto text = ReadWholeFile(m_path);
    if (!text) {
        if (text.error().code == ENOENT) {
            UnguardFile(m_path);
            return true;
        }
        m_lastError = OpenFalseText(m_path, text.error().code);
        // What could not be read must not be replaced by an empty profile.
        GuardFile(m_path);
        return false;
    }
    UnguardFile(m_path);
    Parse(text.value());
    return true;
}

// Duplicate names stay separate sections; the index lists each of them under the same lower-cased
// name.
void CProfile::AddSection(std::string name) {
    m_sectionIndex[ToLower(name)].push_back(m_sections.size());
    m_sections.push_back(Section{std::move(name), {}});
}

std::ptrdiff_t CProfile::FindSection(std::string_view section) const {
    auto found = m_sectionIndex.find(ToLower(section));
    if (found == m_sectionIndex.end())
        return -1;
    // Names that differ only in letter case share the first such section,
    // unless one is written exactly so: a file that holds both keeps both.
    for (std::size_t index : found->second)
        if (m_sections[index].name == section)
            return static_cast<std::ptrdiff_t>(index);
    // For a file with [Foo] then [FOO], "FOO" finds the second section and "foo" the first.
    return static_cast<std::ptrdiff_t>(found->second.front());
}

// Lines are split on LF and one trailing CR is dropped, so CR LF and LF files read alike.
void CProfile::Parse(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = TrimView(raw, kLineBlanks);
        // A header needs '[' and a ']' somewhere after it, and text after ']' is dropped. A "["
        // with no ']' falls through and becomes an ordinary line.
        if (line.size() >= 2 && line.front() == '[') {
            std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                AddSection(TrimBlanks(line.substr(1, close - 1), kLineBlanks));
                continue;
            }
        }
        // The raw line is kept for Serialize, so comments and blank lines come back unchanged.
        // Only lines with '=' that start with neither ';' nor '#' get a key.
        Line entry{std::string(raw), {}, {}};
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && line.front() != ';' && line.front() != '#') {
            entry.key = TrimBlanks(line.substr(0, eq), kLineBlanks);
            entry.value = TrimBlanks(line.substr(eq + 1), kLineBlanks);
        }
        m_sections.back().lines.push_back(std::move(entry));
    }
}

// Lines end in LF only, so a CR LF file is written back with LF, and a last line without a line
// break gains one.
std::string CProfile::Serialize() const {
    std::string out;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& section = m_sections[i];
        if (i > 0)
            out += "[" + section.name + "]\n";
        for (const Line& line : section.lines)
            out += line.text + "\n";
    }
    return out;
}

const CProfile::Line* CProfile::FindLine(std::string_view section, std::string_view key) const {
    std::ptrdiff_t index = FindSection(section);
    if (index < 0)
        return nullptr;
    // The first line whose key matches without regard to case wins; keyless lines such as comments
    // never match.
    for (const Line& line : m_sections[static_cast<std::size_t>(index)].lines)
        if (!line.key.empty() && EqualsNoCase(line.key, key))
            return &line;
    return nullptr;
}

bool CProfile::HasKey(std::string_view section, std::string_view key) const {
    return FindLine(section, key) != nullptr;
}

std::string CProfile::GetString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = FindLine(section, key);
    std::string_view value = line ? std::string_view(line->value) : defaultValue;
    // Both the found value and the default are cut by CutUtf8 to kMaxValueLength.
    return std::string(CutUtf8(value, kMaxValueLength));
}

// A present key never gives the default. An empty, non-numeric or out-of-range value reads as 0,
// and digits stop at the first other character, so "12abc" gives 12. Only the low 32 bits of the
// magnitude are kept before the sign is applied, so "4294967295" gives -1 and "-5" gives -5.
int CProfile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* line = FindLine(section, key);
    if (!line)
        return defaultValue;
    std::string_view value = line->value;
    bool negative = !value.empty() && value.front() == '-';
    if (!value.empty() && (value.front() == '-' || value.front() == '+'))
        value.remove_prefix(1);
    unsigned long long magnitude = 0;
    std::from_chars(value.data(), value.data() + value.size(), magnitude);
    long long signedValue = negative ? -static_cast<long long>(magnitude & 0xFFFFFFFFull)
                                     : static_cast<long long>(magnitude & 0xFFFFFFFFull);
    return static_cast<int>(static_cast<unsigned int>(signedValue));
}

bool CProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Any of these would change how the line parses back: a line break splits it, ']' ends the
    // header early, and '=' moves the key boundary.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos)
        return false;
    // The written text keeps the value untrimmed while the stored value is trimmed, the same as
    // Parse gives when the file is read again.
    std::string text = TrimBlanks(key, kLineBlanks) + "=" + std::string(value);
    m_dirty = true;
    Line entry{text, TrimBlanks(key, kLineBlanks), TrimBlanks(value, kLineBlanks)};
    std::ptrdiff_t index = FindSection(section);
    if (index >= 0) {
        auto& lines = m_sections[static_cast<std::size_t>(index)].lines;
        for (Line& line : lines) {
            if (!line.key.empty() && EqualsNoCase(line.key, key)) {
                // Replaces the first matching line in place, so the key keeps its position and any
                // later duplicates stay.
                line = std::move(entry);
                return true;
            }
        }
        // Keep a blank line that separates sections after the new key.
        auto at = lines.end();
        // For lines "a=1", "", "", the new key goes after "a=1" and before the two blanks.
        while (at != lines.begin() && TrimView((at - 1)->text, kLineBlanks).empty())
            --at;
        lines.insert(at, std::move(entry));
        return true;
    }
    // An unknown section is appended at the end of the file, holding its first key.
    AddSection(std::string(section));
    m_sections.back().lines.push_back(std::move(entry));
    return true;
}

bool CProfile::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

void CProfile::BeginUpdate() {
    ++m_updateDepth;
}

// With no open update, EndUpdate still flushes, so an unpaired call writes at once.
bool CProfile::EndUpdate() {
    if (m_updateDepth > 0)
        --m_updateDepth;
    return Flush();
}

bool CProfile::Flush() {
    if (m_updateDepth > 0)
        return true;
    if (!m_dirty)
        return true;
    if (IsFileGuarded(m_path)) {
        m_lastError = GuardedFileText(m_path);
        return false;
    }
    // A path with no '/' has no folder to make, and substr would give the whole path, so the find
    // check skips it; "/x.ini" gives an empty folder and is skipped too. The result of MakeFolders
    // is discarded: only the write decides success.
    std::string folder = m_path.substr(0, m_path.find_last_of('/'));
    if (m_path.find('/') != std::string::npos && !folder.empty())
        (void)MakeFolders(folder);
    auto written = WriteFileAtomically(m_path, Serialize());
    if (!written) {
        m_lastError = written.error().Describe();
        return false;
    }
    // m_dirty stays set after a failed write, so the next Flush tries again.
    m_dirty = false;
    return true;
}

} // namespace bv
