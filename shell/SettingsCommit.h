#pragma once
// The one way an editor's, wizard's or toggle's change reaches the live
// settings: the change is made under the write lock, a new snapshot is
// published for the sessions, the stores are saved when the command saves,
// and the main window hears of it at most once.
#include <functional>

#include "store/Archive.h"

namespace bv {

class CSettingsCommit {
public:
    // Saves the stores; FALSE when the save failed (the saver tells the user).
    using Saver = std::function<bool()>;

    // `notice` is the NOTIFY_ code posted after the commit (0 posts none);
    // without a saver the change stays in memory until the next save.
    explicit CSettingsCommit(DWORD notice = 0, Saver save = {});

    // Runs `copyBack` under the write lock. When it returns FALSE it changed
    // nothing: nothing is published, saved or posted, and Commit returns
    // FALSE. Otherwise the change is published, saved and announced, and
    // Commit returns TRUE (also when the save failed: the change is live).
    bool Commit(const std::function<bool()>& copyBack) const;

private:
    DWORD m_notice;
    Saver m_save;
};

} // namespace bv
