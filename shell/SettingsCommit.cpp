#include "shell/SettingsCommit.h"

#include "guibase/GuiEvents.h"
#include "guibase/MainWindowPoster.h"
#include "store/Snapshot.h"

namespace bv {

CSettingsCommit::CSettingsCommit(DWORD notice, Saver save)
    : m_notice(notice), m_save(std::move(save)) {}

bool CSettingsCommit::Commit(const std::function<bool()>& copyBack) const {
    {
        auto lock = LockSettingsForWrite();
        if (!copyBack())
            return false;
    }
    PublishSettings();
    if (m_save)
        (void)m_save();
    // Posted last: a window that reloads on the notice sees the saved state.
    if (m_notice != 0)
        MainWindowPoster().Post(new CServerNotifyEvent(m_notice, 0));
    return true;
}

} // namespace bv
