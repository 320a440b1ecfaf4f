#pragma once
// What a folder mode lends the shared path, rights, listing and transfer
// code: its root and current folder, whose rules decide, which events and
// statistics records it produces and how its replies and log lines are
// tagged. The normal mode and the folder modes differ only in this data.
#include <string>

#include "EngineServices.h"
#include "Rights.h"
#include "SecureEvents.h"

namespace bv {

struct CModeContext {
    std::string Root;   // physical root of the mode
    std::string CurDir; // the client's folder below the root, "\" form; "\" = the root
    CRightsOwner Rights;
    WORD FolderRightsEvent = SEID_USER_FOLDER_RIGHTS;
    WORD FileRightsEvent = SEID_USER_FILE_RIGHTS;
    WORD DownloadEvent = SEID_USER_DOWNLOAD;
    WORD UploadEvent = SEID_USER_UPLOAD;
    TransferOwnerKind StatsKind = TransferOwnerKind::Account;
    std::string StatsOwner; // group name or visited member; empty for the account
    std::string Tag;        // in front of the mode's own log lines: "", "[G] ", "[O] ", "[V] "
    bool ShowVirtualFolders = false; // LIST at the root shows the account's virtual folders

    bool AtRoot() const { return CurDir == "/" || CurDir == "\\" || CurDir.empty(); }
};

} // namespace bv
