/*
 * Builds the server's lock and socket paths in the first absolute runtime or temporary folder
 * named by the environment.
 */
#include "platform/RuntimeFolder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/FileIO.h"

namespace bv {

std::string RuntimeFolder() {
    // A relative or empty value falls through to the next choice.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return runtime;
    if (const char* temp = std::getenv("TMPDIR"); temp && temp[0] == '/')
        return temp;
    return "/tmp";
}

std::string ServerInstanceName() {
    // The uid keeps each user's pair apart in a shared folder.
    return "brevaned-" + std::to_string(::getuid());
}

std::string InstanceLockPath(const std::string& name) {
    return JoinPath(RuntimeFolder(), name + ".lock");
}

std::string InstanceSocketPath(const std::string& name) {
    return JoinPath(RuntimeFolder(), name + ".socket");
}

} // namespace bv
