#pragma once
// The command line of Brevaned and where it puts the settings.
#include <sys/types.h>

#include <string>
#include <vector>

namespace bv {

struct CStartupOptions {
    std::string iniFile;        // -f FILE
    std::string dataDir;        // -d DIR
    bool iniDefault = false;    // -i: INI mode with the default INI file
    bool listenThread = false;  // -t
    bool showPasswords = false; // -k
    bool help = false;          // --help
};

CStartupOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string CommandLineUsage(const std::string& program);

// Without a display (neither DISPLAY nor WAYLAND_DISPLAY) and without a Qt
// platform chosen (QT_QPA_PLATFORM), Qt would abort for want of
// a screen: the window is then drawn off screen, and the standard error says
// so. Call before the application object exists; true when it chose.
bool ChooseOffscreenWithoutDisplay();

// The user's runtime folder when XDG_RUNTIME_DIR names none (a start outside
// a login session, as root from a console): `sessionBase`/UID when it is the
// user's own private folder, else `tempBase`/runtime-NAME (NAME the user's
// name, or the UID without one), made private (0700) when missing or open.
// Empty when that folder is not the user's own or not a real folder.
std::string PickRuntimeFolder(uid_t uid, const std::string& userName,
                              const std::string& sessionBase, const std::string& tempBase);

// Sets XDG_RUNTIME_DIR, when it is not set, to the folder PickRuntimeFolder
// finds under /run/user and the temporary folder ($TMPDIR, else /tmp): the
// one Qt would fall back to by itself, with a warning at every use. Call
// before the application object exists; true when it set one.
bool ChooseRuntimeFolder();

// $XDG_CONFIG_HOME/brevaned, else $HOME/.config/brevaned.
std::string DefaultDataDir();

inline constexpr const char* kDefaultIniName = "Brevaned.ini";

struct CSettingsLocation {
    int iniMode = 0;
    std::string dataDir;
    std::string iniPath;
    std::vector<unsigned> messages; // message ids to show, in order
};

// Decides the data folder and INI mode: -i wins over -f and -d; -f alone or with
// -d names an INI file (an absolute path is used as given, a relative one lies
// in the -d folder or the default folder) that is created empty when missing;
// -d alone names the folder of the four settings files. A place that cannot be
// used falls back to the default folder with a message.
CSettingsLocation ResolveSettingsLocation(const CStartupOptions& options,
                                          const std::string& defaultDataDir);

} // namespace bv
