#include "Profile.h"

#include <cctype>
#include <cerrno>
#include <charconv>

#include "FileIO.h"

namespace bv {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

CProfile::CProfile(std::string path) : m_path(std::move(path)) {
    Reload();
}

bool CProfile::Reload() {
    m_sections.clear();
    m_sections.push_back(Section{});
    m_dirty = false;
    auto text = ReadWholeFile(m_path);
    if (!text) {
        if (text.error().code == ENOENT)
            return true;
        m_lastError = text.error().Describe();
        return false;
    }
    Parse(text.value());
    return true;
}

void CProfile::Parse(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[') {
            std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                m_sections.push_back(Section{std::string(Trim(line.substr(1, close - 1))), {}});
                continue;
            }
        }
        Line entry{std::string(raw), {}, {}};
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && line.front() != ';' && line.front() != '#') {
            entry.key = std::string(Trim(line.substr(0, eq)));
            entry.value = std::string(Trim(line.substr(eq + 1)));
        }
        m_sections.back().lines.push_back(std::move(entry));
    }
}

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
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (!SameName(m_sections[i].name, section))
            continue;
        for (const Line& line : m_sections[i].lines)
            if (!line.key.empty() && SameName(line.key, key))
                return &line;
    }
    return nullptr;
}

bool CProfile::HasKey(std::string_view section, std::string_view key) const {
    return FindLine(section, key) != nullptr;
}

std::string CProfile::GetString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = FindLine(section, key);
    std::string_view value = line ? std::string_view(line->value) : defaultValue;
    return std::string(value.substr(0, kMaxValueLength));
}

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
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos)
        return false;
    std::string text = std::string(Trim(key)) + "=" + std::string(value);
    m_dirty = true;
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (!SameName(m_sections[i].name, section))
            continue;
        for (Line& line : m_sections[i].lines) {
            if (!line.key.empty() && SameName(line.key, key)) {
                line = Line{text, std::string(Trim(key)), std::string(Trim(value))};
                return true;
            }
        }
    }
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (SameName(m_sections[i].name, section)) {
            auto& lines = m_sections[i].lines;
            // Keep a blank line that separates sections after the new key.
            auto at = lines.end();
            while (at != lines.begin() && Trim((at - 1)->text).empty())
                --at;
            lines.insert(at, Line{text, std::string(Trim(key)), std::string(Trim(value))});
            return true;
        }
    }
    m_sections.push_back(Section{std::string(section), {}});
    m_sections.back().lines.push_back(Line{text, std::string(Trim(key)), std::string(Trim(value))});
    return true;
}

bool CProfile::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool CProfile::Flush() {
    if (!m_dirty)
        return true;
    std::string folder = m_path.substr(0, m_path.find_last_of('/'));
    if (m_path.find('/') != std::string::npos && !folder.empty())
        (void)MakeFolders(folder);
    auto written = WriteFileAtomically(m_path, Serialize());
    if (!written) {
        m_lastError = written.error().Describe();
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace bv
