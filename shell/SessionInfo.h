#pragma once
// What a session window shows of one session, copied at once from the
// session's published values (its identity, counters, mode view and
// transfer snapshot) and the account of the current settings snapshot.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "engine/SessionStatus.h"
#include "engine/Transfers.h"
#include "engine/modes/ModeContext.h"

namespace bv {

struct CSessionWindowInfo {
    DWORD SessionID = 0;
    bool AccountExists = false;
    std::string UserID;
    std::string IP;
    std::string Host;
    std::time_t ConnectTime = 0;
    std::time_t LastCommandTime = 0;
    int FilesUp = 0;
    int FilesDown = 0;
    int RatioCredit = 0;
    // Uploads still needed before the next download credit (the session's
    // countdown, which starts again at UpRatios after each credit).
    int UploadsNeeded = 0;
    int UpRatios = 0;
    int DownRatios = 0;
    int MaxQuota = 0; // MB
    int UsedMB = 0;
    std::string HomePath;
    CSessionState State;
    std::string CurDir;   // normal mode, "\" form
    CFolderModeView Mode; // the folder mode the session is in
    std::optional<CTransferSnapshot> Transfer;
    unsigned long long TransferBytes = 0;
    int TransferStartClock = 0;
    int TransferLastClock = 0;
    int SpeedLimit = 0; // KB/s

    bool operator==(const CSessionWindowInfo&) const = default;
};

// One online session as the lists of sessions show it: its identity and the
// folder mode it is in, read together so the mode bits and the group or
// member they name agree.
struct CSessionListEntry {
    DWORD SessionID = 0;
    std::string UserID;
    std::string IP;
    std::string GroupName; // the account's group
    CSessionState State;
    // The group whose folder the session is in (group mode), or the member
    // whose home it visits (another member's home); empty otherwise.
    std::string ModeOwner;
    std::time_t ConnectTime = 0;
    int FilesUp = 0;
    int FilesDown = 0;
};

// The server's counters since it started.
struct CServerCounters {
    std::time_t StartTime = 0;
    std::uint64_t TotalConnections = 0;
    std::uint64_t TotalUploads = 0;
    std::uint64_t TotalDownloads = 0;
    unsigned Online = 0;
};

} // namespace bv
