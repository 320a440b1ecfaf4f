#pragma once
// What a session window shows of one session, copied at once from the
// session's published values (its identity, counters, mode view and
// transfer snapshot) and the account of the current settings snapshot.
#include <ctime>
#include <optional>
#include <string>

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
    int UpRatios = 0;
    int DownRatios = 0;
    int MaxQuota = 0; // MB
    int UsedMB = 0;
    std::string HomePath;
    DWORD State = 0;
    std::string CurDir;   // normal mode, "\" form
    CFolderModeView Mode; // the folder mode the session is in
    std::optional<CTransferSnapshot> Transfer;
    unsigned long long TransferBytes = 0;
    int TransferStartClock = 0;
    int TransferLastClock = 0;
    int SpeedLimit = 0; // KB/s
};

// What the lists of online sessions show of one session, copied at once:
// the account and group under the session's identity lock, the state bits
// as they were at that moment.
struct CSessionListInfo {
    DWORD SessionID = 0;
    std::string UserID;
    std::string GroupName;
    std::string IP;
    std::time_t ConnectTime = 0;
    DWORD State = 0;
};

} // namespace bv
