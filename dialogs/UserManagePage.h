#pragma once
// The management page of the user accounts dialog: the account's log, its
// connection and speed limits, ratio, quota and two command restrictions.
#include "dialogs/UserPage.h"
#include "store/Records.h"
#include "store/Users.h"

class QCheckBox;
class QPushButton;

namespace bv::dlg {

class CUserManagePage : public CUserPage {
    Q_OBJECT
public:
    explicit CUserManagePage(QWidget* parent = nullptr);

    // The log flags stay as they were: a new account typed after another was
    // shown takes that account's log flags.
    void Reset();
    void LoadFromUser(const CUser& user);
    void SaveToUser(CUser& user);

    // Ticks the log check as the administrator would.
    void SwitchLogOn();
    // The log options dialog on the page's log settings.
    void OpenLogOptions();

    const CLogConfig& LogConfig() const { return m_log; }
    QCheckBox* LogBox() const { return m_logOn; }
    QLineEdit* LogFolderEdit() const { return m_logFolder; }
    QPushButton* LogOptionsButton() const { return m_logOptions; }
    QPushButton* LogFolderButton() const { return m_logBrowse; }
    NumberEdit* ConnectionsEdit() const { return m_connections->Edit(); }
    NumberEdit* PerAddressEdit() const { return m_perAddress->Edit(); }
    NumberEdit* SpeedEdit() const { return m_speed; }
    NumberEdit* UpRatioEdit() const { return m_upRatio->Edit(); }
    NumberEdit* QuotaEdit() const { return m_quota; }

private:
    void EnableLog();
    void Changed();

    CLogConfig m_log;
    bool m_loading = false;

    QCheckBox* m_logOn = nullptr;
    QLineEdit* m_logFolder = nullptr;
    QPushButton* m_logBrowse = nullptr;
    QPushButton* m_logOptions = nullptr;
    SpinNumberEdit* m_connections = nullptr;
    SpinNumberEdit* m_perAddress = nullptr;
    NumberEdit* m_speed = nullptr;
    SpinNumberEdit* m_upRatio = nullptr;
    SpinNumberEdit* m_downRatio = nullptr;
    NumberEdit* m_quota = nullptr;
    QCheckBox* m_noVirtualPort = nullptr;
    QCheckBox* m_noSiteChmod = nullptr;
};

} // namespace bv::dlg
