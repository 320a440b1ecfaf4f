#pragma once
// A session serves its command lines through the mode it is in: normal mode,
// the group folder, another member's home or a virtual folder. Each mode is an
// object with its own command table; the session picks the object from its
// state bits, so no handler tests the mode itself.
#include <cstddef>
#include <memory>

namespace bv {

class COnLineClient;

enum class SessionModeKind : std::size_t { Normal = 0, Group, OtherHome, Virtual };
inline constexpr std::size_t kSessionModeCount = 4;

class ISessionMode {
public:
    virtual ~ISessionMode() = default;
    // Runs the tokens the session parsed from one command line and empties them.
    virtual void DispatchCommand(COnLineClient& client) = 0;
};

// The normal-mode command set, the one every session starts in.
std::unique_ptr<ISessionMode> MakeNormalMode();

} // namespace bv
