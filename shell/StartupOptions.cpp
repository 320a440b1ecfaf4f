/*
 * Turns the command line into startup options, decides where the settings live, and prepares the
 * environment Qt reads before the application object exists. ParseCommandLine yields a
 * CStartupOptions, which ResolveSettingsLocation combines with the folder from DefaultDataDir into
 * a data folder, an INI mode and message ids for places that failed. ChooseOffscreenWithoutDisplay
 * and ChooseRuntimeFolder each set their variable only when it is unset or empty.
 * ChooseRuntimeFolder relies on PickRuntimeFolder, which checks a folder's owner and mode through
 * lstat, so a link is refused.
 */
#include "shell/StartupOptions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/FileIO.h"
#include "platform/UniqueFd.h"
#include "resources/StringIds.h"

namespace bv {

CStartupOptions ParseCommandLine(const std::vector<std::string>& arguments) {
    CStartupOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            options.help = true;
            continue;
        }
        // A switch piece is tested against each switch letter by its first
        // character, in either case; a piece no letter starts, and anything
        // that is no switch (a file name), is passed over.
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        // The letter is the second character, lowered: "-File", "-F" and "-f" all give 'f'.
        const char letter =
            static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
        // -f and -d take the next argument; alone at the end they set nothing.
        auto value = [&](std::string& out) {
            // A joined form such as "-fname" sets nothing and does not consume the next argument.
            // An empty next argument is consumed but leaves the default.
            if (argument.size() != 2 || i + 1 >= arguments.size())
                return;
            if (!arguments[i + 1].empty())
                out = arguments[i + 1];
            ++i;
        };
        if (letter == 'f')
            value(options.iniFile);
        else if (letter == 'd')
            value(options.dataDir);
        else if (letter == 'i')
            options.iniDefault = true;
        else if (letter == 't')
            options.listenThread = true;
        else if (letter == 'k')
            options.showPasswords = true;
    }
    return options;
}

std::string CommandLineUsage(const std::string& program) {
    return "Usage: " + program +
           " [-f FILE] [-d DIR] [-i] [-t] [-k]\n"
           "  (the letters in either case; a file name or another switch is ignored)\n"
           "  -f FILE  keep the settings in the INI file FILE\n"
           "  -d DIR   keep the settings files in DIR\n"
           "  -i       keep the settings in the default INI file\n"
           "  -t       accept connections on a listening thread\n"
           "  -k       password fields of the settings dialogs show their text\n"
           "  --help   show this text\n";
}

bool ChooseOffscreenWithoutDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // A variable that is set but empty counts as unset, so it does not block the offscreen choice.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"))
        return false;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fputs("Brevaned: no display found: the main window is drawn off screen "
               "(QT_QPA_PLATFORM=offscreen)\n",
               stderr);
    return true;
}

namespace {

// A real folder (not a link to one) owned by `uid`; its status in `status`.
bool IsOwnFolder(const std::string& path, uid_t uid, struct stat* status) {
    return ::lstat(path.c_str(), status) == 0 && S_ISDIR(status->st_mode) && status->st_uid == uid;
}

} // namespace

std::string PickRuntimeFolder(uid_t uid, const std::string& userName,
                              const std::string& sessionBase, const std::string& tempBase) {
    struct stat status {};
    const std::string session = JoinPath(sessionBase, std::to_string(uid));
    // Masking with 07777 keeps only the permission bits. The session folder is taken only when
    // they equal kPrivateFolderMode exactly; it is never changed.
    if (IsOwnFolder(session, uid, &status) && (status.st_mode & 07777) == kPrivateFolderMode)
        return session;
    const std::string own =
        JoinPath(tempBase, "runtime-" + (userName.empty() ? std::to_string(uid) : userName));
    // EEXIST lets a folder that is already there go on to the ownership check. That check uses
    // lstat, so a link or another user's folder under the name gives an empty result.
    if (::mkdir(own.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return {};
    if (!IsOwnFolder(own, uid, &status))
        return {};
    // An existing own folder with wider bits is narrowed with chmod. If that fails, the result is
    // empty rather than an open folder.
    if ((status.st_mode & 07777) != kPrivateFolderMode &&
        ::chmod(own.c_str(), kPrivateFolderMode) != 0)
        return {};
    return own;
}

bool ChooseRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return false;
    const uid_t uid = ::geteuid();
    std::string userName;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // When the lookup fails or finds no entry, userName stays empty and the folder is named by the
    // UID, e.g. runtime-1000.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        userName = found->pw_name;
    const char* temp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp.
    const std::string folder =
        PickRuntimeFolder(uid, userName, "/run/user", temp && temp[0] == '/' ? temp : "/tmp");
    if (folder.empty())
        return false;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return true;
}

std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return JoinPath(xdg, "brevaned");
    const char* home = std::getenv("HOME");
    // With HOME unset or empty this gives /tmp/.config/brevaned.
    return JoinPath(JoinPath(home && home[0] ? home : "/tmp", ".config"), "brevaned");
}

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An existing regular file is used; a missing one is created empty, privately.
bool UseOrCreateIniFile(const std::string& path) {
    struct stat st {};
    // An existing path is accepted only as a regular file; a folder of that name fails.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode);
    // O_EXCL makes creation fail rather than open a file made in the meantime. UniqueFd closes the
    // descriptor on return.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    return fd.valid();
}

} // namespace

CSettingsLocation ResolveSettingsLocation(const CStartupOptions& options,
                                          const std::string& defaultDataDir) {
    CSettingsLocation location;
    location.dataDir = defaultDataDir;
    std::string defaultIni = JoinPath(defaultDataDir, kDefaultIniName);

    // -i ignores -f and -d entirely: the data folder stays the default.
    if (options.iniDefault) {
        location.iniMode = 1;
        location.iniPath = defaultIni;
        return location;
    }
    if (options.iniFile.empty()) {
        if (!options.dataDir.empty()) {
            // A -d that is not a folder keeps the default folder and queues
            // kMsgCustomDataDirFailed.
            if (IsFolder(options.dataDir))
                location.dataDir = options.dataDir;
            else
                location.messages.push_back(ids::kMsgCustomDataDirFailed);
        }
        return location;
    }

    location.iniMode = 1;
    std::string base = options.dataDir.empty() ? defaultDataDir : options.dataDir;
    // front() is safe here because the empty case returned above. For example, -f my.ini -d
    // /srv/bv gives /srv/bv/my.ini, and -f /etc/x.ini is used as given.
    std::string candidate =
        options.iniFile.front() == '/' ? options.iniFile : JoinPath(base, options.iniFile);
    if (UseOrCreateIniFile(candidate)) {
        location.iniPath = candidate;
        if (!options.dataDir.empty())
            location.dataDir = options.dataDir;
    } else {
        // On failure INI mode stays on with the default INI file, and the data folder stays the
        // default even when -d was given.
        location.messages.push_back(ids::kMsgCustomIniFailed);
        location.iniPath = defaultIni;
    }
    return location;
}

} // namespace bv
