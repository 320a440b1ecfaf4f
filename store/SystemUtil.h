#pragma once
// Small wrappers of system services: file-system sizes, event sounds and
// following symbolic links (this platform's shortcuts). They hold no state of
// their own and are safe to call from any thread.
#include <string>

#include "store/Archive.h"

namespace bv {

// Total and free size of the file system that holds `folder` (there are no
// drive letters here: a folder names its file system), in KB as decimal texts.
// FALSE, leaving both texts as they were, when the folder cannot be queried.
bool GetDiskSpaceText(const std::string& folder, std::string& total, std::string& free);
// The same sizes in MB, cut to 32 bits. FALSE, leaving both as they were, on failure.
bool GetDiskSpace(const std::string& folder, DWORD* total, DWORD* free);
// The mount point of the file system that holds `path` (the part a drive
// letter plays elsewhere). A path that does not exist yet counts for its
// nearest existing folder, as a log folder still to be made will live there.
// FALSE, leaving `mountPoint` as it was, for an empty or relative path or one
// whose folders cannot be examined.
bool GetFileSystemRoot(const std::string& path, std::string& mountPoint);

// Plays the event sounds. The store only names the sound; the program sets an
// implementation that can play one (the default plays nothing and reports FALSE).
// Playback does not wait: a new sound cuts off the one still playing.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // A built-in sound by its id (158, 159, 160).
    virtual bool PlayWaveResource(unsigned id) = 0;
    // A wave file.
    virtual bool PlayWaveFile(const std::string& path) = 0;
};

// Installs the player used from now on; nullptr restores the silent default.
// The player must stay alive until it is replaced.
void SetSoundPlayer(ISoundPlayer* player);
bool PlayWaveResource(unsigned id);
bool PlayWaveFile(const std::string& path);

// When `path` is a symbolic link, sets `target` to the full path of what it
// finally leads to and returns TRUE. FALSE, with `target` empty, when the path
// is no link, or its target is missing or unreachable (a dangling link, a loop).
// Whether a link may be followed at all is the caller's decision.
bool ResolveShortcut(const char* path, std::string& target);

} // namespace bv
