#pragma once
// The INI file of INI mode: "[section]" lines, then "key=value" lines. Section
// and key names ignore letter case; values are kept as written, with blanks
// around them removed. Writes change the file's text in memory and Flush saves
// it atomically, so a failed save leaves the previous file whole.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bv {

class CProfile {
public:
    // The longest value a read returns, in bytes; longer values are cut on a
    // UTF-8 character boundary, so a cut never sends half a character on.
    static constexpr std::size_t kMaxValueLength = 4095;

    explicit CProfile(std::string path);

    // Reads the file again; a missing file is an empty profile.
    bool Reload();
    // Saves pending writes. FALSE when the file could not be written, or when
    // it failed to load and has no copy (it is guarded, see KeepDamagedFile).
    bool Flush();
    // Between BeginUpdate and EndUpdate, Flush only keeps the writes; EndUpdate
    // saves them all at once, so a save of many records writes the file once.
    void BeginUpdate();
    bool EndUpdate();

    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // Missing key: the default; present: its leading decimal number, 0 when none.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;

    // FALSE, writing nothing, when a name or the value holds CR or LF (it would
    // add keys of its own), or a name holds what ends it ('=' in a key, ']' in a
    // section).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInt(std::string_view section, std::string_view key, int value);

    const std::string& Path() const { return m_path; }
    const std::string& LastError() const { return m_lastError; }

private:
    struct Line {
        std::string text;  // the line as it stands in the file
        std::string key;   // empty for comments and blank lines
        std::string value; // trimmed value of a key line
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    const Line* FindLine(std::string_view section, std::string_view key) const;
    // The section of that name: the one written exactly so, else the first
    // that differs only in letter case; -1 when none.
    std::ptrdiff_t FindSection(std::string_view section) const;
    void AddSection(std::string name);
    void Parse(std::string_view text);
    std::string Serialize() const;

    std::string m_path;
    std::vector<Section> m_sections; // the first one holds lines before any section header
    // Section indexes by their lower-case name, in file order.
    std::unordered_map<std::string, std::vector<std::size_t>> m_sectionIndex;
    bool m_dirty = false;
    int m_updateDepth = 0;
    std::string m_lastError;
};

} // namespace bv
