#pragma once
// The text of the listing lines: dates, the long form and the name form.
#include <sys/stat.h>

#include <ctime>
#include <string>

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

// Windows-style wildcard match of a name: '*' any run, '?' one character;
// "*.*" matches every name.
bool MatchListPattern(const std::string& pattern, const std::string& name);

} // namespace bv
