/*
 * Turns starting with the desktop session on or off through an XDG autostart entry.
 * AutostartFilePath names the entry file, IsRunAtStartup reports whether that file exists as a
 * regular file, and SetRunAtStartup creates the folder and writes the entry atomically, or unlinks
 * the file.
 */
#include "shell/Autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileIO.h"

namespace bv {

std::string AutostartFilePath() {
    std::string config;
    // A relative XDG_CONFIG_HOME is ignored; the fallback is HOME/.config, or /tmp/.config when
    // HOME is unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = JoinPath(std::getenv("HOME") ? std::getenv("HOME") : "/tmp", ".config");
    return JoinPath(JoinPath(config, "autostart"), "Brevaned.desktop");
}

bool IsRunAtStartup() {
    struct stat st {};
    return ::stat(AutostartFilePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Desktop entries take Exec arguments quoted with '"', escaping '"', '`', '$'
// and '\' inside.
std::string QuoteExec(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // For example /opt/a$b becomes "/opt/a\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

bool SetRunAtStartup(bool on, const std::string& executable) {
    std::string path = AutostartFilePath();
    bool exists = IsRunAtStartup();
    if (on && !exists) {
        std::string folder = path.substr(0, path.find_last_of('/'));
        if (!MakeFolders(folder, 0755))
            return false;
        std::string entry =
            "[Desktop Entry]\nType=Application\nName=Brevaned\nExec=" + QuoteExec(executable) +
            "\nX-GNOME-Autostart-enabled=true\n";
        return static_cast<bool>(WriteFileAtomically(path, entry, 0644));
    }
    if (!on && exists)
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    return true;
}

} // namespace bv
