#pragma once
// Starting with the desktop session is an XDG autostart entry.
#include <string>

namespace bv {

// ~/.config/autostart/Brevaned.desktop (XDG_CONFIG_HOME when set).
std::string AutostartFilePath();
bool IsRunAtStartup();
// Writes the entry (running `executable`) or removes it; an existing entry is
// not rewritten. FALSE when the file could not be written or removed.
bool SetRunAtStartup(bool on, const std::string& executable);

} // namespace bv
