#pragma once
// What the user accounts dialog needs of each of its four pages: a modified
// flag that every change of the administrator's sets, and a notice to the
// dialog on each change (it shows "내용 적용" while a row is selected). Each
// page adds its own Reset, LoadFromUser and SaveToUser.
#include "dialogs/DialogKit.h"
#include "store/ServerConfig.h"

namespace bv::dlg {

class CUserPage : public SettingsPage {
    Q_OBJECT
public:
    explicit CUserPage(int helpContext, QWidget* parent = nullptr)
        : SettingsPage(
              helpContext, [] { return LiveServerFlag(SF_EASY_DIALOG_MOVE); }, parent) {}

    bool IsModified() const { return m_modified; }
    // The dialog clears the flags itself after an add or apply that used them.
    void ClearModified() { m_modified = false; }

signals:
    void PageChanged();

protected:
    void MarkModified() {
        m_modified = true;
        emit PageChanged();
    }

private:
    bool m_modified = false;
};

} // namespace bv::dlg
