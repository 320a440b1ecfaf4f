#pragma once
// A session serves its command lines through the mode it is in: normal mode,
// the group folder, another member's home or a virtual folder. Each mode is an
// object with its own command table; the session picks the object from its
// state bits, so no handler tests the mode itself.
#include <cstddef>
#include <memory>
#include <span>

#include "engine/CommandDispatch.h"

namespace bv {

class COnLineClient;

enum class SessionModeKind : std::size_t { Normal = 0, Group, OtherHome, Virtual };
inline constexpr std::size_t kSessionModeCount = 4;

class ISessionMode {
public:
    virtual ~ISessionMode() = default;
    // The mode's command words, which the one dispatch step looks up.
    virtual std::span<const CCommandRow> Commands() const = 0;
    // How the mode logs its command lines.
    virtual CDispatchStyle DispatchStyle() const = 0;
};

// Runs the command line the session parsed last in `mode`, and empties it.
inline void DispatchCommand(COnLineClient& client, const ISessionMode& mode) {
    DispatchCommand(client, mode.Commands(), mode.DispatchStyle());
}

// The normal-mode command set, the one every session starts in.
std::unique_ptr<ISessionMode> MakeNormalMode();

} // namespace bv
