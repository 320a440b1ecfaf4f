/*
 * Builds the server settings dialog: a left column with the FTP port, the connection limit and the
 * home address, beside a tab sheet with management, limits, mail report and firewall pages. Every
 * page works on the same CServerConfig copy, passed in by reference. Constructors show its fields,
 * some edits and sub-dialogs write into it as they commit, and accept gathers the rest through
 * each page's WriteInto. accept first asks the firewall page for a port it cannot read; if there
 * is one, that page is shown and the dialog stays open. The copy must outlive the dialog and its
 * pages, which keep references to it.
 */
#include "dialogs/ServerSetupDlg.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

#include "dialogs/AddressPattern.h"
#include "dialogs/DialogKit.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/PassivePortDlg.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/MainWindowPoster.h"
#include "guibase/Prompter.h"
#include "platform/LocalAddresses.h"
#include "platform/Text.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "statsdb/MDBManager.h"
#include "store/ServerConfig.h"
#include "toolkit/FolderPicker.h"
#include "toolkit/RoundButton.h"
#include "toolkit/TabSheet.h"

namespace bv {

using dlg::Text;
namespace {

// Passed to ResourceModule::ImageList as the tab strip's images.
constexpr int kTabImages = 139;
// The server's rule list has room for a whole address and more.
constexpr int kServerAddressColumn = 130;

using dlg::NumberEdit;
using Range = NumberEdit::OutOfRange;

// An information prompt with only an OK button; its answer is ignored.
void Tell(const std::string& text) {
    Prompter().Ask(QString::fromStdString(text), EPromptButtons::Ok, EPromptKind::Information);
}

// The loaded string is the format, and argument is passed to it as a C string.
std::string Formatted(unsigned id, const std::string& argument) {
    return FormatText(res::LoadString(id).c_str(), argument.c_str());
}

// Returns a fresh list on each call. It serves both the home address list and the limit page's
// private-address check.
std::vector<std::string> LocalIPs() {
    std::vector<std::string> list;
    GetLocalIPList(list);
    return list;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// Config flags are compared with 1 when read, so checks are written back as exactly 1 or 0.
int Flag(const QAbstractButton* b) {
    return b->isChecked() ? 1 : 0;
}

// A separate overload because a check-titled group box is not a QAbstractButton.
int Flag(const QGroupBox* titleCheck) {
    return titleCheck->isChecked() ? 1 : 0;
}

QLabel* Label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// The pages drag the dialog by their bodies while the copy being edited says
// so.
std::function<bool()> EasyMoveOf(const CServerConfig& copy) {
    // Captures the copy by reference and reads the flag on each call. It therefore follows the
    // copy, not the easy-move check box, whose state reaches the copy only through WriteInto.
    return [&copy] { return copy.IsServerFlag(SF_EASY_DIALOG_MOVE) == 1; };
}

// The lowest FTP port the dialog takes, and the bounds of the mail port and
// of the report interval (minutes).
constexpr int kMinFtpPort = 21;
constexpr int kMinMailPort = 25;
constexpr int kMinMailInterval = 5;
constexpr int kMaxMailInterval = 300;

} // namespace

// ---- management page ----------------------------------------------------

CServerManagePage::CServerManagePage(CServerConfig& copy, QWidget* parent)
    : SettingsPage(help::kServerManagePage, EasyMoveOf(copy), parent), m_copy(copy) {
    // The log switch is the box's title check; logOn keeps it as a QGroupBox for isChecked and the
    // clicked signal.
    auto* logBox = new dlg::CCheckTitleBox(Text(ids::kWriteLog), this);
    logOn = logBox;
    logFolder = new QLineEdit(logBox);
    folderButton = new tk::CRoundRectButton(QStringLiteral("..."), logBox);
    logOptionsButton = new tk::CRoundRectButton(Text(ids::kAdvancedSettings), logBox);
    folderButton->setFixedWidth(32);
    auto* logLayout = new QGridLayout(logBox);
    logLayout->addWidget(Label(Text(ids::kPath), logBox), 1, 0);
    logLayout->addWidget(logFolder, 1, 1);
    logLayout->addWidget(folderButton, 1, 2);
    logLayout->addWidget(logOptionsButton, 1, 3);
    logLayout->addWidget(Label(Text(ids::kLogOnScreenOnlyHint), logBox), 2, 0, 1, 4);

    auto* statsBox = new QGroupBox(Text(ids::kStatistics), this);
    statsOn = new QCheckBox(Text(ids::kRecordStatistics), statsBox);
    dataSource = new QLineEdit(statsBox);
    // Read-only: the database name changes only through OnChooseDataSource.
    dataSource->setReadOnly(true);
    dataSourceButton = new tk::CRoundRectButton(Text(ids::kChangeDatabase), statsBox);
    auto* statsLayout = new QGridLayout(statsBox);
    statsLayout->addWidget(statsOn, 0, 0, 1, 2);
    statsLayout->addWidget(dataSource, 1, 0);
    statsLayout->addWidget(dataSourceButton, 1, 1);

    auto* otherBox = new QGroupBox(Text(ids::kOther), this);
    runAtStartup = new QCheckBox(Text(ids::kRunAtLogin), otherBox);
    startInTray = new QCheckBox(Text(ids::kStartInTray), otherBox);
    expandDialogs = new QCheckBox(Text(ids::kExpandDialogs), otherBox);
    easyMove = new QCheckBox(Text(ids::kEasyMove), otherBox);
    ignoreScreenSaver = new QCheckBox(Text(ids::kIgnoreScreenSaver), otherBox);
    auto* otherLayout = new QVBoxLayout(otherBox);
    for (QCheckBox* c : {runAtStartup, startInTray, expandDialogs, easyMove, ignoreScreenSaver})
        otherLayout->addWidget(c);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logBox);
    layout->addWidget(statsBox);
    layout->addWidget(otherBox);
    layout->addStretch();

    // Only a stored 1 shows checked; any other value shows unchecked and is written back as 0.
    logOn->setChecked(copy.Log.IsWrite == 1);
    logFolder->setText(Q(copy.Log.PathName));
    statsOn->setChecked(copy.IsServerFlag(SF_STATISTICS) == 1);
    dataSource->setText(Q(copy.ReportODBCID));
    runAtStartup->setChecked(copy.IsServerFlag(SF_RUN_AT_STARTUP) == 1);
    startInTray->setChecked(copy.IsServerFlag(SF_START_IN_TRAY) == 1);
    expandDialogs->setChecked(copy.IsServerFlag(SF_EXPAND_DIALOGS) == 1);
    easyMove->setChecked(copy.IsServerFlag(SF_EASY_DIALOG_MOVE) == 1);
    ignoreScreenSaver->setChecked(copy.IsServerFlag(SF_IGNORE_SCREEN_SAVER) == 1);
    // Run after the values are loaded, so the greyed parts match the loaded checks.
    ApplyLogEnable();
    ApplyStatsEnable();

    // clicked fires only for the user's clicks, not for setChecked. Code that checks the box
    // itself, as showEvent does, must call ApplyLogEnable too. Each handler also restores the
    // page's help context.
    connect(logOn, &QGroupBox::clicked, this, [this] {
        ApplyLogEnable();
        SetHelpContext(help::kServerManagePage);
    });
    connect(statsOn, &QCheckBox::clicked, this, [this] {
        ApplyStatsEnable();
        SetHelpContext(help::kServerManagePage);
    });
    // The picker opens at the folder in the edit. Cancelling leaves the edit as it was.
    connect(folderButton, &QPushButton::clicked, this, [this] {
        SetHelpContext(help::kServerManagePage);
        tk::CFolderPicker picker(logFolder->text(), this);
        if (picker.DoModal() == QDialog::Accepted)
            logFolder->setText(picker.GetFolderPath());
    });
    connect(logOptionsButton, &QPushButton::clicked, this, &CServerManagePage::OnLogOptions);
    connect(dataSourceButton, &QPushButton::clicked, this, &CServerManagePage::OnChooseDataSource);
}

void CServerManagePage::ApplyLogEnable() {
    bool on = logOn->isChecked();
    logFolder->setEnabled(on);
    folderButton->setEnabled(on);
    logOptionsButton->setEnabled(on);
}

void CServerManagePage::ApplyStatsEnable() {
    bool on = statsOn->isChecked();
    dataSource->setEnabled(on);
    dataSourceButton->setEnabled(on);
}

// The log options are edited in m_copy.Log directly and taken over when that dialog's OK is
// pressed, without waiting for this dialog's accept. Its help context is kServerLogOptions, so the
// page's own context is set back afterwards.
void CServerManagePage::OnLogOptions() {
    EditLogOptions(this, m_copy.Log, help::kServerLogOptions);
    SetHelpContext(help::kServerManagePage);
}

// Every outcome except a usable database empties the field, so an abandoned or failed choice does
// not keep the previous name. A MakeDB result of 0 reports a failed connection. -1 ends with no
// message. Any other result keeps the chosen name only if it exists and either checks out or is
// initialised here.
void CServerManagePage::OnChooseDataSource() {
    Tell(Formatted(ids::kStatsSupportedDb, CMDBManager::GetSupportDBName()));
    std::string chosen;
    int result = CMDBManager::MakeDB(&chosen);
    std::string name;
    if (result == 0) {
        Tell(res::LoadString(ids::kStatsConnectFailed));
    } else if (result != -1) {
        if (!CMDBManager::IsDBExist(chosen)) {
            Tell(Formatted(ids::kStatsDbNotFound, chosen));
        } else if (CMDBManager::IsDBOk(chosen)) {
            name = chosen;
        } else if (CMDBManager::InitDatabase(chosen)) {
            Tell(Formatted(ids::kStatsDbInitDone, chosen));
            name = chosen;
        } else {
            Tell(Formatted(ids::kStatsDbInitFailed, chosen));
        }
    }
    dataSource->setText(Q(name));
    SetHelpContext(help::kServerManagePage);
}

// The data source comes from the read-only field, so it holds what OnChooseDataSource last left
// there.
void CServerManagePage::WriteInto(CServerConfig& copy) const {
    copy.Log.IsWrite = Flag(logOn);
    copy.Log.PathName = S(logFolder);
    copy.ReportODBCID = S(dataSource);
    copy.SetServerFlag(Flag(statsOn), SF_STATISTICS);
    copy.SetServerFlag(Flag(runAtStartup), SF_RUN_AT_STARTUP);
    copy.SetServerFlag(Flag(startInTray), SF_START_IN_TRAY);
    copy.SetServerFlag(Flag(expandDialogs), SF_EXPAND_DIALOGS);
    copy.SetServerFlag(Flag(easyMove), SF_EASY_DIALOG_MOVE);
    copy.SetServerFlag(Flag(ignoreScreenSaver), SF_IGNORE_SCREEN_SAVER);
}

// ---- limits page ----------------------------------------------------------

CServerLimitPage::CServerLimitPage(CServerConfig& copy, QWidget* parent)
    : SettingsPage(help::kServerLimitPage, EasyMoveOf(copy), parent), m_copy(copy) {
    // OnPassiveToggled calls this each time passive mode is switched on, so the addresses are read
    // anew every time.
    localAddresses = LocalIPs;
    auto* rulesBox = new QGroupBox(Text(ids::kIPLimits), this);
    rules =
        dlg::MakeIPRuleEditor(copy.IPItems, help::kServerIPRule, kServerAddressColumn, rulesBox);
    auto* rulesLayout = new QVBoxLayout(rulesBox);
    rulesLayout->addWidget(rules);

    speed = new NumberEdit(0, kMaxRate, 0, Range::Fallback, this);
    idle = new NumberEdit(0, kMaxRate, 0, Range::Fallback, this);
    speed->setMaximumWidth(90);
    idle->setMaximumWidth(90);
    auto* numbers = new QGridLayout;
    numbers->addWidget(Label(Text(ids::kTransferSpeed), this), 0, 0);
    numbers->addWidget(speed, 0, 1);
    numbers->addWidget(Label(Text(ids::kSpeedUnit), this), 0, 2);
    numbers->addWidget(Label(Text(ids::kIdleTimeout), this), 0, 3);
    numbers->addWidget(idle, 0, 4);
    numbers->addWidget(Label(Text(ids::kMinutes), this), 0, 5);
    numbers->setColumnStretch(2, 1);
    numbers->setColumnStretch(5, 1);

    auto* ftpBox = new QGroupBox(Text(ids::kFtpFunctions), this);
    fxp = new QCheckBox(Text(ids::kAllowServerToServer), ftpBox);
    passive = new QCheckBox(Text(ids::kUsePassive), ftpBox);
    passiveRangeButton = new tk::CRoundRectButton(Text(ids::kPassivePortRange), ftpBox);
    anonEmail = new QCheckBox(Text(ids::kCheckAnonymousEmail), ftpBox);
    hideHidden = new QCheckBox(Text(ids::kHideHiddenFiles), ftpBox);
    deleteFailed = new QCheckBox(Text(ids::kDeleteFailedUploads), ftpBox);
    auto* ftpLayout = new QGridLayout(ftpBox);
    ftpLayout->addWidget(fxp, 0, 0, 1, 2);
    ftpLayout->addWidget(passive, 1, 0);
    ftpLayout->addWidget(passiveRangeButton, 1, 1);
    ftpLayout->addWidget(anonEmail, 2, 0, 1, 2);
    ftpLayout->addWidget(hideHidden, 3, 0, 1, 2);
    ftpLayout->addWidget(deleteFailed, 4, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    // Stretch factor 1: the rule list takes the page's spare height.
    layout->addWidget(rulesBox, 1);
    layout->addLayout(numbers);
    layout->addWidget(ftpBox);

    dlg::ShowLimitIfSetElseZero(speed, copy.SendSpeed, kMaxRate, dlg::UnsetLimit::Blank);
    dlg::ShowLimitIfSetElseZero(idle, copy.IdleTimeOut, kMaxRate, dlg::UnsetLimit::Blank);
    fxp->setChecked(copy.IsServerFlag(SF_FXP) == 1);
    passive->setChecked(copy.IsServerFlag(SF_PASSIVE) == 1);
    anonEmail->setChecked(copy.IsServerFlag(SF_CHECK_ANON_EMAIL) == 1);
    hideHidden->setChecked(copy.IsServerFlag(SF_HIDE_HIDDEN_FILES) == 1);
    deleteFailed->setChecked(copy.IsServerFlag(SF_DELETE_FAILED_UPLOAD) == 1);
    // The range button is usable only while passive mode is checked, here and in OnPassiveToggled.
    passiveRangeButton->setEnabled(passive->isChecked());

    // Committed values go into the copy at once. WriteInto later overwrites both with the edits'
    // normalised values.
    connect(speed, &NumberEdit::Committed, this, [this](int v) { m_copy.SendSpeed = v; });
    connect(idle, &NumberEdit::Committed, this, [this](int v) { m_copy.IdleTimeOut = v; });
    connect(passive, &QCheckBox::clicked, this, &CServerLimitPage::OnPassiveToggled);
    connect(passiveRangeButton, &QPushButton::clicked, this, &CServerLimitPage::OnPassiveRange);
}

void CServerLimitPage::OnPassiveToggled() {
    passiveRangeButton->setEnabled(passive->isChecked());
    if (!passive->isChecked())
        return;
    for (const std::string& address : localAddresses()) {
        if (address == kLoopbackIP)
            continue;
        if (!IsPrivateIPv4(address))
            return;
    }
    Prompter().Tell(ids::kMsgPrivateOnly, EPromptKind::Information);
}

void CServerLimitPage::OnPassiveRange() {
    {
        // The scope keeps kPassiveRange as the help context while the sub-dialog runs. The braces
        // end the scope and the dialog before the page's context is set again.
        dlg::HelpContextScope scope(help::kPassiveRange);
        CPassivePortDlg dialog(this);
        dialog.SetValues(m_copy.IsServerFlag(SF_PASV_PORT_RANGE) == 1, m_copy.PasvPortRange.IP,
                         m_copy.PasvPortRange.Start, m_copy.PasvPortRange.End);
        // The copy changes only on OK. It then takes the range as accept adjusted it and the
        // address as it was normalised.
        if (dialog.exec() == QDialog::Accepted) {
            m_copy.SetServerFlag(dialog.UseRange() ? 1 : 0, SF_PASV_PORT_RANGE);
            m_copy.PasvPortRange.IP = dialog.Address();
            m_copy.PasvPortRange.Start = dialog.Start();
            m_copy.PasvPortRange.End = dialog.End();
        }
    }
    SetHelpContext(help::kServerLimitPage);
}

void CServerLimitPage::WriteInto(CServerConfig& copy) {
    copy.SendSpeed = speed->Normalise();
    copy.IdleTimeOut = idle->Normalise();
    copy.SetServerFlag(Flag(fxp), SF_FXP);
    copy.SetServerFlag(Flag(passive), SF_PASSIVE);
    copy.SetServerFlag(Flag(anonEmail), SF_CHECK_ANON_EMAIL);
    copy.SetServerFlag(Flag(hideHidden), SF_HIDE_HIDDEN_FILES);
    copy.SetServerFlag(Flag(deleteFailed), SF_DELETE_FAILED_UPLOAD);
}

// ---- mail report page -----------------------------------------------------

CServerMailPage::CServerMailPage(CServerConfig& copy, QWidget* parent)
    : SettingsPage(help::kServerMailPage, EasyMoveOf(copy), parent), m_copy(copy) {
    auto* box = new dlg::CCheckTitleBox(Text(ids::kMailServerState), this);
    sendReport = box;
    attach = new QCheckBox(Text(ids::kMailStateAsAttachment), box);
    server = new QLineEdit(box);
    // The lowest value and the fallback are both kMinMailPort.
    port = new NumberEdit(kMinMailPort, kMaxPort, kMinMailPort, Range::Fallback);
    portSpin = new dlg::SpinNumberEdit(port, kMinMailPort, kMaxPort, box);
    receiver = new QLineEdit(box);
    sender = new QLineEdit(box);
    interval =
        new NumberEdit(kMinMailInterval, kMaxMailInterval, kMinMailInterval, Range::Fallback);
    dlg::DigitsOnly(interval);
    intervalSpin = new dlg::SpinNumberEdit(interval, kMinMailInterval, kMaxMailInterval, box);
    encoding = new QComboBox(box);
    // The item order is the stored SubEncodeType: index 0, 1 and 2 are the values 0, 1 and 2.
    encoding->addItems({Text(ids::kBase64), Text(ids::kQuotedPrintable), Text(ids::kEightBit)});
    portSpin->setFixedWidth(80);
    intervalSpin->setFixedWidth(80);

    // The authentication box sits inside the report box, so switching the report off greys it as a
    // whole.
    auto* authBox = new dlg::CCheckTitleBox(Text(ids::kAuthenticate), box);
    authenticate = authBox;
    id = new QLineEdit(authBox);
    password = new QLineEdit(authBox);
    dlg::SetPasswordMode(password);
    auto* authLayout = new QGridLayout(authBox);
    authLayout->addWidget(Label(Text(ids::kUserId), authBox), 1, 0);
    authLayout->addWidget(id, 1, 1);
    authLayout->addWidget(Label(Text(ids::kPasswordEnglish), authBox), 2, 0);
    authLayout->addWidget(password, 2, 1);

    auto* grid = new QGridLayout(box);
    grid->addWidget(attach, 1, 0, 1, 4);
    grid->addWidget(Label(Text(ids::kMailServer), box), 2, 0);
    grid->addWidget(server, 2, 1);
    grid->addWidget(Label(Text(ids::kPort), box), 2, 2);
    grid->addWidget(portSpin, 2, 3);
    grid->addWidget(Label(Text(ids::kMailReceiver), box), 3, 0);
    grid->addWidget(receiver, 3, 1, 1, 3);
    grid->addWidget(Label(Text(ids::kMailSender), box), 4, 0);
    grid->addWidget(sender, 4, 1, 1, 3);
    grid->addWidget(Label(Text(ids::kMailInterval), box), 5, 0);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(intervalSpin);
    intervalRow->addWidget(Label(Text(ids::kMinutesRange), box));
    intervalRow->addStretch();
    grid->addLayout(intervalRow, 5, 1, 1, 3);
    grid->addWidget(Label(Text(ids::kMailSubjectEncoding), box), 6, 0);
    grid->addWidget(encoding, 6, 1, 1, 3);
    grid->addWidget(authBox, 7, 0, 1, 4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addStretch();

    const CMailConfig& mail = copy.Mail;
    sendReport->setChecked(mail.IsUse == 1);
    server->setText(Q(mail.Domain));
    id->setText(Q(mail.ID));
    password->setText(Q(mail.Passwd));
    authenticate->setChecked(mail.IsAuthenticate == 1);
    // A stored interval outside 5..300 is shown as 5: 0 and 400 both show 5, while 60 shows 60.
    interval->SetValue(mail.SendTime < kMinMailInterval || mail.SendTime > kMaxMailInterval
                           ? kMinMailInterval
                           : mail.SendTime);
    port->SetValue(mail.Port);
    // An encoding outside 0..2 is reset in the copy itself, not only on screen, and this happens
    // before any accept.
    if (copy.Mail.SubEncodeType < 0 || copy.Mail.SubEncodeType > 2)
        copy.Mail.SubEncodeType = 0;
    encoding->setCurrentIndex(copy.Mail.SubEncodeType);
    receiver->setText(Q(mail.Receiver));
    sender->setText(Q(mail.Sender));
    attach->setChecked(mail.IsAttachMode == 1);
    ApplyEnable();

    // Both title checks re-run ApplyEnable, since the two login edits depend on both.
    connect(sendReport, &QGroupBox::clicked, this, &CServerMailPage::ApplyEnable);
    connect(authenticate, &QGroupBox::clicked, this, &CServerMailPage::ApplyEnable);
    // As on the limit page, committed numbers reach the copy at once and WriteInto overwrites
    // them.
    connect(interval, &NumberEdit::Committed, this, [this](int v) { m_copy.Mail.SendTime = v; });
    connect(port, &NumberEdit::Committed, this, [this](int v) { m_copy.Mail.Port = v; });
}

void CServerMailPage::ApplyEnable() {
    bool on = sendReport->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{intervalSpin, server, encoding, attach,
                                                      receiver, sender, portSpin})
        w->setEnabled(on);
    // The inner box's check greys out with the report by itself; its two
    // edits follow both checks.
    bool auth = on && authenticate->isChecked();
    id->setEnabled(auth);
    password->setEnabled(auth);
}

void CServerMailPage::WriteInto(CServerConfig& copy) {
    CMailConfig& mail = copy.Mail;
    mail.IsUse = Flag(sendReport);
    mail.Domain = S(server);
    mail.Port = port->Normalise();
    mail.ID = S(id);
    mail.Passwd = S(password);
    mail.SendTime = interval->Normalise();
    // currentIndex is -1 when no item is current; max turns that into 0.
    mail.SubEncodeType = std::max(0, encoding->currentIndex());
    mail.Receiver = S(receiver);
    mail.Sender = S(sender);
    mail.IsAttachMode = Flag(attach);
    mail.IsAuthenticate = Flag(authenticate);
}

// ---- firewall page --------------------------------------------------------

CServerFirewallPage::CServerFirewallPage(CServerConfig& copy, QWidget* parent)
    : SettingsPage(help::kServerFirewallPage, EasyMoveOf(copy), parent),
      m_socksPortBefore(copy.SOCKS.ProxyPort), m_httpProxyPortBefore(copy.HTTPProxy.Port) {
    // The two proxies' check boxes are the titles of their boxes: a box
    // that is off greys out what it holds.
    useSocks = new dlg::CCheckTitleBox(Text(ids::kUseSocksProxy), this);
    // socksBox names the same widget as useSocks, for building its contents.
    QGroupBox* socksBox = useSocks;
    socksServer = new QLineEdit(socksBox);
    // A port edit keeps what was typed until the dialog's confirmation
    // checks it: no port is made up from an emptied edit.
    socksPort = new NumberEdit(1, kMaxPort, 1080, Range::Refuse, socksBox);
    socksPort->setMaximumWidth(70);
    dlg::DigitsOnly(socksPort);
    socks4 = new QRadioButton(Text(ids::kSocks4), socksBox);
    socks5 = new QRadioButton(Text(ids::kSocks5), socksBox);
    socksAuth = new QCheckBox(Text(ids::kAuthenticate), socksBox);
    socksUser = new QLineEdit(socksBox);
    socksPassword = new QLineEdit(socksBox);
    dlg::SetPasswordMode(socksPassword);
    announceExternal = new QCheckBox(Text(ids::kAnnounceExternalIP), socksBox);
    externalAddress = new QLineEdit(socksBox);
    auto* socksLayout = new QGridLayout(socksBox);
    socksLayout->addWidget(Label(Text(ids::kServerIP), socksBox), 0, 0);
    socksLayout->addWidget(socksServer, 0, 1);
    socksLayout->addWidget(Label(Text(ids::kPort), socksBox), 0, 2);
    socksLayout->addWidget(socksPort, 0, 3);
    auto* versions = new QHBoxLayout;
    versions->addWidget(socks4);
    versions->addWidget(socks5);
    versions->addStretch();
    socksLayout->addLayout(versions, 1, 1, 1, 3);
    socksLayout->addWidget(socksAuth, 2, 0, 1, 4);
    // The user and password labels are kept, not only placed, because their widths set both grids'
    // label column.
    QLabel* userLabel = Label(Text(ids::kUserName), socksBox);
    socksLayout->addWidget(userLabel, 3, 0);
    socksLayout->addWidget(socksUser, 3, 1, 1, 3);
    QLabel* passwordLabel = Label(Text(ids::kPasswordEnglish), socksBox);
    socksLayout->addWidget(passwordLabel, 4, 0);
    socksLayout->addWidget(socksPassword, 4, 1, 1, 3);
    socksLayout->addWidget(announceExternal, 5, 0, 1, 4);
    socksLayout->addWidget(externalAddress, 6, 1, 1, 3);

    useHttpProxy = new dlg::CCheckTitleBox(Text(ids::kUseHttpProxy), this);
    QGroupBox* httpBox = useHttpProxy;
    httpProxyServer = new QLineEdit(httpBox);
    httpProxyPort = new NumberEdit(1, kMaxPort, 8080, Range::Refuse, httpBox);
    httpProxyPort->setMaximumWidth(70);
    dlg::DigitsOnly(httpProxyPort);
    auto* httpLayout = new QGridLayout(httpBox);
    httpLayout->addWidget(Label(Text(ids::kServerIP), httpBox), 0, 0);
    httpLayout->addWidget(httpProxyServer, 0, 1);
    httpLayout->addWidget(Label(Text(ids::kPort), httpBox), 0, 2);
    httpLayout->addWidget(httpProxyPort, 0, 3);
    // The two server addresses line up: both boxes give their labels the
    // width of the widest one and their address edits what is left.
    int labelWidth = 0;
    for (QLabel* label : {userLabel, passwordLabel})
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QGridLayout* grid : {socksLayout, httpLayout}) {
        grid->setColumnMinimumWidth(0, labelWidth);
        grid->setColumnStretch(1, 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(socksBox);
    layout->addWidget(httpBox);
    layout->addStretch();

    useSocks->setChecked(copy.IsServerFlag(SF_SOCKS) == 1);
    (copy.IsServerFlag(SF_SOCKS5) ? socks5 : socks4)->setChecked(true);
    announceExternal->setChecked(copy.IsServerFlag(SF_PASV_EXTERNAL_IP) == 1);
    socksAuth->setChecked(copy.IsServerFlag(SF_SOCKS_AUTH) == 1);
    useHttpProxy->setChecked(copy.IsServerFlag(SF_HTTP_PROXY) == 1);
    socksServer->setText(Q(copy.SOCKS.ProxyIP));
    socksPort->SetValue(copy.SOCKS.ProxyPort);
    socksUser->setText(Q(copy.SOCKS.UserName));
    socksPassword->setText(Q(copy.SOCKS.UserPasswd));
    externalAddress->setText(Q(copy.SOCKS.ExternalIP));
    httpProxyServer->setText(Q(copy.HTTPProxy.IP));
    httpProxyPort->SetValue(copy.HTTPProxy.Port);
    ApplyEnable();

    // The version buttons re-run ApplyEnable as well, because authentication depends on the
    // version.
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{announceExternal, socksAuth, socks4, socks5})
        connect(b, &QAbstractButton::clicked, this, &CServerFirewallPage::ApplyEnable);
    for (QGroupBox* box : {useSocks, useHttpProxy})
        connect(box, &QGroupBox::clicked, this, &CServerFirewallPage::ApplyEnable);
}

// Authentication needs SOCKS5, the login edits need SOCKS5 with authentication checked, and the
// external address needs its own check. Example: with SOCKS on, version 4 chosen and
// authentication checked, the authentication box and both login edits are greyed. WriteInto still
// stores the check as 1.
void CServerFirewallPage::ApplyEnable() {
    bool socks = useSocks->isChecked();
    bool v5 = socks5->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{socksPort, socksServer, socks4, socks5, announceExternal})
        w->setEnabled(socks);
    socksAuth->setEnabled(socks && v5);
    socksUser->setEnabled(socks && v5 && socksAuth->isChecked());
    socksPassword->setEnabled(socks && v5 && socksAuth->isChecked());
    externalAddress->setEnabled(socks && announceExternal->isChecked());
    httpProxyServer->setEnabled(useHttpProxy->isChecked());
    httpProxyPort->setEnabled(useHttpProxy->isChecked());
}

// Any edit other than the SOCKS port gets the HTTP proxy's loaded port.
int CServerFirewallPage::PortBefore(const NumberEdit* edit) const {
    return edit == socksPort ? m_socksPortBefore : m_httpProxyPortBefore;
}

// An edit counts as bad only when its text cannot be read and differs from the port loaded at
// construction. Emptying a SOCKS port loaded as 1080 gives "" against "1080", so it is bad. The
// SOCKS port is checked first, and only the first bad edit is returned. Greyed edits are checked
// as well.
NumberEdit* CServerFirewallPage::BadPort() const {
    for (NumberEdit* edit : {socksPort, httpProxyPort})
        if (!edit->Read() && edit->text() != QString::number(PortBefore(edit)))
            return edit;
    return nullptr;
}

// The loaded port is put back before the warning, which names the range 1..kMaxPort. The focus
// moves only to an enabled edit, since a greyed box's edit cannot take it.
void CServerFirewallPage::RefusePort(NumberEdit* edit) {
    edit->SetValue(PortBefore(edit));
    Prompter().Ask(Q(FormatText(res::LoadString(ids::kMsgNumberRange).c_str(), 1L, long(kMaxPort))),
                   EPromptButtons::Ok, EPromptKind::Warning);
    if (edit->isEnabled())
        edit->setFocus();
}

// The addresses are trimmed, but the user name and password are stored as typed. An unreadable
// port falls back to the port loaded at construction.
void CServerFirewallPage::WriteInto(CServerConfig& copy) {
    copy.SetServerFlag(useSocks->isChecked() ? 1 : 0, SF_SOCKS);
    copy.SetServerFlag(Flag(socks5), SF_SOCKS5);
    copy.SetServerFlag(Flag(announceExternal), SF_PASV_EXTERNAL_IP);
    copy.SetServerFlag(useHttpProxy->isChecked() ? 1 : 0, SF_HTTP_PROXY);
    copy.SetServerFlag(Flag(socksAuth), SF_SOCKS_AUTH);
    copy.SOCKS.ProxyIP = socksServer->text().trimmed().toStdString();
    copy.SOCKS.ProxyPort = socksPort->Read().value_or(PortBefore(socksPort));
    copy.SOCKS.UserName = S(socksUser);
    copy.SOCKS.UserPasswd = S(socksPassword);
    copy.SOCKS.ExternalIP = externalAddress->text().trimmed().toStdString();
    copy.HTTPProxy.IP = httpProxyServer->text().trimmed().toStdString();
    copy.HTTPProxy.Port = httpProxyPort->Read().value_or(PortBefore(httpProxyPort));
}

// ---- the dialog -------------------------------------------------------------

CServerSetupDlg::CServerSetupDlg(CServerConfig& copy, bool openLogOptions, QWidget* parent)
    : SettingsDialog(parent, help::kServerSettings, copy.IsServerFlag(SF_EASY_DIALOG_MOVE) == 1),
      m_copy(copy), m_openLogOptions(openLogOptions) {
    setWindowTitle(Text(ids::kServerSetupTitle));

    auto* basics = new QGroupBox(Text(ids::kBasics), this);
    // The FTP port runs from 21 to kMaxPort, and 21 is also its fallback.
    portEdit = new NumberEdit(kMinFtpPort, kMaxPort, kMinFtpPort, Range::Fallback);
    portSpin = new dlg::SpinNumberEdit(portEdit, kMinFtpPort, kMaxPort, basics);
    // The connection limit uses Clamp, unlike the ports' Fallback.
    maxConnectEdit = new NumberEdit(0, kMaxConnections, 0, Range::Clamp);
    maxConnectSpin = new dlg::SpinNumberEdit(maxConnectEdit, 0, kMaxConnections, basics);
    homeIP = new QComboBox(basics);
    // Each field of the left column has its label above it and a hint on
    // its values below it.
    auto* basicLayout = new QVBoxLayout(basics);
    // Each tuple casts its field to QWidget* so that all three have one type for the braced list.
    for (const auto& [label, field, hint] :
         {std::tuple{ids::kFtpPort, static_cast<QWidget*>(portSpin), ids::kPortTip},
          std::tuple{ids::kMaxConnections, static_cast<QWidget*>(maxConnectSpin),
                     ids::kMaxConnectionsTip},
          std::tuple{ids::kChooseHomeIP, static_cast<QWidget*>(homeIP), ids::kHomeIPTip}}) {
        basicLayout->addWidget(Label(Text(label), basics));
        basicLayout->addWidget(field);
        basicLayout->addWidget(Label(Text(hint), basics));
    }
    basicLayout->addStretch();
    // The left column stands on a raised panel.
    QFrame* basicsPanel = dlg::MakeRaisedPanel(this);
    auto* panelLayout = new QVBoxLayout(basicsPanel);
    panelLayout->addWidget(basics);
    // At least 160 pixels, and as wide as the longest hint line needs.
    basicsPanel->setFixedWidth(std::max(160, basicsPanel->sizeHint().width()));

    tabs = new tk::CTabSheet(this);
    // Each page's constructor reads the shared copy; the management, limit and mail pages also
    // keep it for later writes.
    managePage = new CServerManagePage(copy, this);
    limitPage = new CServerLimitPage(copy, this);
    mailPage = new CServerMailPage(copy, this);
    firewallPage = new CServerFirewallPage(copy, this);
    // The settings tabs' strip, blue being its mask colour.
    tabs->SetImageList(res::ResourceModule::ImageList(kTabImages, 16, QColor(0, 0, 255)));
    tabs->AddPage(managePage, dlg::Text(ids::kTitleManageTab), 1);
    tabs->AddPage(limitPage, dlg::Text(ids::kTitleLimitTab), 2);
    tabs->AddPage(mailPage, dlg::Text(ids::kTabMail), 3);
    tabs->AddPage(firewallPage, dlg::Text(ids::kTabFirewall), 5);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton), this);
    okButton = ok;
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CServerSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CServerSetupDlg::reject);

    auto* upper = new QHBoxLayout;
    upper->addWidget(basicsPanel);
    upper->addWidget(tabs, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(buttons);
    resize(720, 560);

    // The main window looks at the machine's addresses first: one it listens
    // on that has gone is let go before the list below is read.
    CCheckLocalIPEvent check;
    MainWindowPoster().Send(check);

    portEdit->SetValue(copy.Port);
    // No limit puts the arrows, and with them the edit, at 0.
    dlg::ShowLimitIfSetElseZero(maxConnectEdit, copy.MaxConnectUser, dlg::kNoUpperBound,
                                dlg::UnsetLimit::Zero);
    // Entry 0 is blank and stands for no home address. accept stores an empty address for it, and
    // FindHomeIPEntry never returns it.
    homeIP->addItem(QString());
    for (const std::string& address : LocalIPs())
        homeIP->addItem(Q(address));
    if (copy.ServerHomeIP.empty()) {
        homeIP->setCurrentIndex(0);
    } else {
        QStringList entries;
        for (int i = 0; i < homeIP->count(); ++i)
            entries << homeIP->itemText(i);
        // A stored address that matches no entry gives -1, which leaves no entry current. accept
        // then stores an empty home address.
        homeIP->setCurrentIndex(FindHomeIPEntry(entries, Q(copy.ServerHomeIP)));
    }
}

int FindHomeIPEntry(const QStringList& entries, const QString& stored) {
    // The stored address itself first, so that 10.0.0.1 never picks 10.0.0.12.
    for (int i = 1; i < entries.size(); ++i)
        if (entries[i] == stored)
            return i;
    for (int i = 1; i < entries.size(); ++i)
        if (entries[i].startsWith(stored, Qt::CaseInsensitive))
            return i;
    return -1;
}

// A one-time request: the flag is cleared first, so showing the dialog again does not reopen the
// log options. The log check is forced on and ApplyLogEnable is called by hand, since setChecked
// does not emit clicked. The zero-delay timer clicks the options button once control is back in
// the event loop, after the dialog is shown.
void CServerSetupDlg::showEvent(QShowEvent* e) {
    SettingsDialog::showEvent(e);
    if (!m_openLogOptions)
        return;
    m_openLogOptions = false;
    tabs->SetCurSel(0);
    managePage->logOn->setChecked(true);
    managePage->ApplyLogEnable();
    QTimer::singleShot(0, managePage->logOptionsButton, &QPushButton::click);
}

// The firewall port check runs before any write, so a refused port leaves the copy as the pages'
// earlier writes left it. The firewall page is then made the current tab so the refused edit can
// be seen.
void CServerSetupDlg::accept() {
    if (NumberEdit* bad = firewallPage->BadPort()) {
        tabs->SetCurSel(tabs->GetPageIndex(firewallPage));
        firewallPage->RefusePort(bad);
        return;
    }
    managePage->WriteInto(m_copy);
    limitPage->WriteInto(m_copy);
    mailPage->WriteInto(m_copy);
    firewallPage->WriteInto(m_copy);
    // The left column's fields are written after the pages.
    m_copy.Port = portEdit->Normalise();
    m_copy.MaxConnectUser = maxConnectEdit->Normalise();
    // Index 0 (the blank entry) and -1 (none current) both store an empty home address; otherwise
    // the current entry's text is stored.
    m_copy.ServerHomeIP =
        homeIP->currentIndex() <= 0 ? std::string() : homeIP->currentText().toStdString();
    QDialog::accept();
}

} // namespace bv
