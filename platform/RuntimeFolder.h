#pragma once
// Where this user's running server keeps its single-instance pair, a lock
// file and the local socket that takes requests ("RAISE", "EXIT"): both in
// the runtime folder, so that each folder (a login session, a test, a
// service) has its own pair and the updater finds the server of its own.
#include <string>

namespace bv {

// $XDG_RUNTIME_DIR, else the temporary folder ($TMPDIR, else /tmp). The
// server chooses XDG_RUNTIME_DIR at its start when it is not set, and the
// updater it starts inherits it.
std::string RuntimeFolder();

// The name of the server's pair, "brevaned-UID": the lock file is NAME.lock
// and the socket NAME.socket in the runtime folder.
std::string ServerInstanceName();
std::string InstanceLockPath(const std::string& name);
std::string InstanceSocketPath(const std::string& name);

} // namespace bv
