#pragma once
// The update manifest new_softinfo.ini: one record per line, read by exact
// keys that carry their own bracketed qualifiers (there are no sections).
#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

class CUpdateManifest {
public:
    struct SRecord {
        bool isComment = false;
        std::string key;
        std::string value;
        std::optional<std::string> comment;
    };

    // Appends one record per line of the file; the number of records, 0 when
    // the file cannot be opened.
    std::size_t Load(const std::string& path, const std::string& separators = "\t=");
    // The same from text already in memory.
    std::size_t LoadText(const std::string& text, const std::string& separators = "\t=");

    std::optional<std::string> GetValue(const std::string& key) const;
    // The value's leading decimal number (0 without one); FALSE when the key
    // is missing, leaving `out` alone.
    bool GetInt(const std::string& key, long& out) const;
    long FindKey(const std::string& key) const;
    void RemoveAt(long index);
    // Removes the first record with this key, when there is one.
    void RemoveKey(const std::string& key) { RemoveAt(FindKey(key)); }

    // One line of `in`, its line end included; none at the end of the input.
    static std::optional<std::string> GetLine(std::istream& in);

    std::size_t Count() const { return m_records.size(); }
    const SRecord& At(std::size_t index) const { return m_records[index]; }

private:
    void AddLine(std::string line, const std::string& separators);

    std::vector<SRecord> m_records;
};

// The leading decimal number of a text (an optional sign, then digits); 0 when
// it has none.
long LeadingNumber(const std::string& text);

} // namespace kestrin
