#pragma once
// The server settings: port, connection limit and home address beside four
// pages (management, limits, mail report, firewall), all on the copy the
// opener hands in.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "dialogs/CheckTitleBox.h"
#include "dialogs/DialogKit.h"

namespace bv {

class CServerConfig;
namespace tk {
class CTabSheet;
}

class CServerManagePage : public dlg::SettingsPage {
    Q_OBJECT
public:
    CServerManagePage(CServerConfig& copy, QWidget* parent = nullptr);
    void ApplyLogEnable();
    void ApplyStatsEnable();
    void OnLogOptions();
    void OnChooseDataSource();
    void WriteInto(CServerConfig& copy) const;

    // The log switch is the title of the log group.
    dlg::CCheckTitleBox* logOn;
    QLineEdit* logFolder;
    QPushButton* folderButton;
    QPushButton* logOptionsButton;
    QCheckBox* statsOn;
    QLineEdit* dataSource;
    QPushButton* dataSourceButton;
    QCheckBox* runAtStartup;
    QCheckBox* startInTray;
    QCheckBox* expandDialogs;
    QCheckBox* easyMove;
    QCheckBox* ignoreScreenSaver;

private:
    CServerConfig& m_copy;
};

class CServerLimitPage : public dlg::SettingsPage {
    Q_OBJECT
public:
    CServerLimitPage(CServerConfig& copy, QWidget* parent = nullptr);
    void OnPassiveToggled();
    void OnPassiveRange();
    void WriteInto(CServerConfig& copy);

    dlg::RuleListEditor* rules;
    dlg::NumberEdit* speed;
    dlg::NumberEdit* idle;
    QCheckBox* fxp;
    QCheckBox* passive;
    QPushButton* passiveRangeButton;
    QCheckBox* anonEmail;
    QCheckBox* hideHidden;
    QCheckBox* deleteFailed;
    // The addresses the private-address notice looks at; the machine's own
    // by default.
    std::function<std::vector<std::string>()> localAddresses;

private:
    CServerConfig& m_copy;
};

class CServerMailPage : public dlg::SettingsPage {
    Q_OBJECT
public:
    CServerMailPage(CServerConfig& copy, QWidget* parent = nullptr);
    void ApplyEnable();
    void WriteInto(CServerConfig& copy);

    // The report switch is the title of the page's group, the
    // authentication switch that of the inner log-in group.
    dlg::CCheckTitleBox* sendReport;
    QCheckBox* attach;
    QLineEdit* server;
    dlg::NumberEdit* port;
    dlg::SpinNumberEdit* portSpin;
    QLineEdit* receiver;
    QLineEdit* sender;
    dlg::NumberEdit* interval;
    dlg::SpinNumberEdit* intervalSpin;
    QComboBox* encoding;
    dlg::CCheckTitleBox* authenticate;
    QLineEdit* id;
    QLineEdit* password;

private:
    CServerConfig& m_copy;
};

class CServerFirewallPage : public dlg::SettingsPage {
    Q_OBJECT
public:
    CServerFirewallPage(CServerConfig& copy, QWidget* parent = nullptr);
    void ApplyEnable();
    // The first of the two port edits that holds no port (emptied, 0, too
    // large, not a number); nullptr when both do. A port left as the page
    // showed it passes as it is.
    dlg::NumberEdit* BadPort() const;
    // Puts back the port `edit` showed, tells the user and gives it the focus.
    void RefusePort(dlg::NumberEdit* edit);
    void WriteInto(CServerConfig& copy);

    // Check boxes that are their group boxes' titles.
    dlg::CCheckTitleBox* useSocks;
    QLineEdit* socksServer;
    dlg::NumberEdit* socksPort;
    QRadioButton* socks4;
    QRadioButton* socks5;
    QCheckBox* socksAuth;
    QLineEdit* socksUser;
    QLineEdit* socksPassword;
    QCheckBox* announceExternal;
    QLineEdit* externalAddress;
    dlg::CCheckTitleBox* useHttpProxy;
    QLineEdit* httpProxyServer;
    dlg::NumberEdit* httpProxyPort;

private:
    int PortBefore(const dlg::NumberEdit* edit) const;
    // The ports as the page opened with them.
    int m_socksPortBefore;
    int m_httpProxyPortBefore;
};

// The entry of the home address list to select for the stored address:
// the address itself when it is listed, else the first entry that begins with
// it (case aside), searched from the second entry (the first is "any
// address"); -1 when none does.
int FindHomeIPEntry(const QStringList& entries, const QString& stored);

class CServerSetupDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    // `openLogOptions`: opened for the log settings; the management page
    // comes up with logging on and the log options dialog open.
    CServerSetupDlg(CServerConfig& copy, bool openLogOptions, QWidget* parent = nullptr);

    dlg::NumberEdit* portEdit;
    dlg::SpinNumberEdit* portSpin;
    dlg::NumberEdit* maxConnectEdit;
    dlg::SpinNumberEdit* maxConnectSpin;
    QComboBox* homeIP;
    tk::CTabSheet* tabs;
    CServerManagePage* managePage;
    CServerLimitPage* limitPage;
    CServerMailPage* mailPage;
    CServerFirewallPage* firewallPage;
    QPushButton* okButton;

    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    CServerConfig& m_copy;
    bool m_openLogOptions;
};

} // namespace bv
