#pragma once
// The text of the listing lines: dates, the long form and the name form.
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>

namespace bv {

// "Mmm dd hh:mm" for a time within the last 180 days (or up to an hour
// ahead), else "Mmm dd  yyyy"; local time.
std::string FormatListDate(std::time_t shown, std::time_t now);

// One long line, CR LF included: type, six rights letters, the owner's
// r/w/x of the status, link count, owner, group, size, date text, name.
std::string FormatLongLine(char type, const std::string& rights, const struct stat& status,
                           unsigned long long size, const std::string& owner,
                           const std::string& group, const std::string& date,
                           const std::string& name);

// A listing's wildcard, made once for all the names of a folder:
// Windows-style, '*' any run, '?' one character, every other character
// itself (letter case counts); "*.*" matches every name. A name is matched
// in time bounded by the pattern's length times the name's, never more.
class CListPattern {
public:
    explicit CListPattern(const std::string& pattern);
    bool Matches(std::string_view name) const;

private:
    std::string m_strPattern; // runs of '*' made one
    std::size_t m_nFixed = 0; // characters besides '*': each takes one of the name
    bool m_bEverything = false;
};

bool MatchListPattern(const std::string& pattern, const std::string& name);

} // namespace bv
