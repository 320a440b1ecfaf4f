/*
 * Builds the account's management page and moves its log settings, limits and two command
 * restrictions between a CUser and the page's controls. Every edit and check box reports through
 * Changed, which marks the page modified only while m_loading is false. Reset and LoadFromUser
 * fill the controls under that guard and end by clearing the flag, so filling never counts as an
 * edit. The log options dialog edits m_log in place, and SaveToUser completes m_log from the check
 * box and path before copying it into the account.
 */
#include "dialogs/UserManagePage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/HomeFolder.h"
#include "dialogs/LogOptionDlg.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

// The value each ratio spin edit is built with, where the connection spins get kMaxConnections.
constexpr int kMaxRatioStep = 100;

} // namespace

CUserManagePage::CUserManagePage(QWidget* parent) : CUserPage(help::kUserManagePage, parent) {
    auto* logBox = new QGroupBox(Text(ids::kLog));
    m_logOn = new QCheckBox(Text(ids::kWriteLog));
    m_logFolder = new QLineEdit;
    m_logBrowse = new tk::CRoundRectButton(U("..."));
    m_logBrowse->setFixedWidth(32);
    m_logOptions = new tk::CRoundRectButton(Text(ids::kAdvancedSettings));
    auto* logGrid = new QGridLayout(logBox);
    logGrid->addWidget(m_logOn, 0, 0, 1, 2);
    logGrid->addWidget(m_logOptions, 0, 2, 1, 2, Qt::AlignRight);
    logGrid->addWidget(new QLabel(Text(ids::kPath)), 1, 0);
    logGrid->addWidget(m_logFolder, 1, 1, 1, 2);
    logGrid->addWidget(m_logBrowse, 1, 3);
    logGrid->setColumnStretch(1, 1);

    auto* limitBox = new QGroupBox(Text(ids::kLimits));
    m_connections = new SpinNumberEdit(kMaxConnections);
    m_perAddress = new SpinNumberEdit(kMaxConnections);
    // A speed is 1 to 300000; anything else, an empty edit included, is no
    // limit and shows as "0" once the edit is left.
    m_speed = new NumberEdit(1, kMaxRate, 0, NumberEdit::OutOfRange::Fallback);
    m_upRatio = new SpinNumberEdit(kMaxRatioStep);
    m_downRatio = new SpinNumberEdit(kMaxRatioStep);
    m_quota = MakeLimitEdit();
    // The six number fields get one fixed width so that they line up in column 1.
    for (QWidget* w : std::initializer_list<QWidget*>{m_connections, m_perAddress, m_speed,
                                                      m_upRatio, m_downRatio, m_quota})
        w->setFixedWidth(80);
    auto* limitGrid = new QGridLayout(limitBox);
    limitGrid->addWidget(new QLabel(Text(ids::kMaxConnections)), 0, 0);
    limitGrid->addWidget(m_connections, 0, 1);
    limitGrid->addWidget(new QLabel(Text(ids::kZeroUnlimited)), 0, 2, 1, 3);
    limitGrid->addWidget(new QLabel(Text(ids::kConnectionsPerIP)), 1, 0);
    limitGrid->addWidget(m_perAddress, 1, 1);
    limitGrid->addWidget(new QLabel(Text(ids::kZeroUnlimited)), 1, 2, 1, 3);
    limitGrid->addWidget(new QLabel(Text(ids::kTransferSpeed)), 2, 0);
    limitGrid->addWidget(m_speed, 2, 1);
    limitGrid->addWidget(new QLabel(Text(ids::kSpeedUnitRange)), 2, 2, 1, 3);
    limitGrid->addWidget(new QLabel(Text(ids::kUpDownRatio)), 3, 0);
    limitGrid->addWidget(m_upRatio, 3, 1);
    // The ratio row takes columns 1 to 4 (up, ':', down, file count), where the other rows let
    // their hint span columns 2 to 4.
    limitGrid->addWidget(new QLabel(U(":")), 3, 2);
    limitGrid->addWidget(m_downRatio, 3, 3);
    limitGrid->addWidget(new QLabel(Text(ids::kFileCount)), 3, 4);
    limitGrid->addWidget(new QLabel(Text(ids::kQuota)), 4, 0);
    limitGrid->addWidget(m_quota, 4, 1);
    limitGrid->addWidget(new QLabel(Text(ids::kMegabytes)), 4, 2, 1, 3);
    // The empty stretching column 5 takes any extra width, so the fixed-width edits stay at the
    // left.
    limitGrid->setColumnStretch(5, 1);

    m_noVirtualPort = new QCheckBox(Text(ids::kNoVirtualPortIP));
    m_noSiteChmod = new QCheckBox(Text(ids::kNoSiteChmod));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logBox);
    layout->addWidget(limitBox);
    layout->addWidget(m_noVirtualPort);
    layout->addWidget(m_noSiteChmod);
    layout->addStretch(1);

    // Text set from code also emits textChanged, so these edits rely on Changed ignoring changes
    // made while m_loading is set.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{
             m_logFolder, m_connections->Edit(), m_perAddress->Edit(), m_speed, m_upRatio->Edit(),
             m_downRatio->Edit(), m_quota})
        connect(edit, &QLineEdit::textChanged, this, &CUserManagePage::Changed);
    // A click also puts the page's own help context back, since a dialog opened from the page may
    // have changed it.
    for (QCheckBox* box : {m_noVirtualPort, m_noSiteChmod})
        connect(box, &QCheckBox::clicked, this, [this] {
            SetHelpContext(help::kUserManagePage);
            Changed();
        });
    // The log's path, browse and options controls follow the check before the change is reported.
    connect(m_logOn, &QCheckBox::clicked, this, [this] {
        EnableLog();
        Changed();
    });
    connect(m_logBrowse, &QPushButton::clicked, this, [this] {
        SetHelpContext(help::kUserManagePage);
        // A folder chosen is a change even when it is the one shown.
        if (PickFolderInto(m_logFolder, this))
            Changed();
    });
    connect(m_logOptions, &QPushButton::clicked, this, &CUserManagePage::OpenLogOptions);
    Reset();
}

void CUserManagePage::Changed() {
    // Reset, LoadFromUser and SaveToUser set m_loading while they write into the edits.
    if (!m_loading)
        MarkModified();
}

void CUserManagePage::EnableLog() {
    const bool on = m_logOn->isChecked();
    m_logFolder->setEnabled(on);
    m_logBrowse->setEnabled(on);
    m_logOptions->setEnabled(on);
}

void CUserManagePage::Reset() {
    m_loading = true;
    m_log.IsWrite = 0;
    m_log.PathName.clear();
    m_logOn->setChecked(false);
    m_logFolder->clear();
    // Spins show 0 and speed and quota go blank, the same forms LoadFromUser uses for an unset
    // value.
    for (SpinNumberEdit* spin : {m_connections, m_perAddress, m_upRatio, m_downRatio})
        spin->Edit()->SetValue(0);
    m_speed->clear();
    m_quota->clear();
    m_noVirtualPort->setChecked(false);
    m_noSiteChmod->setChecked(false);
    // setChecked emits no clicked signal, so the enabling of the log controls has to be redone
    // here by hand.
    EnableLog();
    m_loading = false;
    ClearModified();
}

void CUserManagePage::LoadFromUser(const CUser& user) {
    m_loading = true;
    m_log.Copy(user.Log);
    // Only an IsWrite of exactly 1 ticks the box; any other value shows the log as off.
    m_logOn->setChecked(m_log.IsWrite == 1);
    m_logFolder->setText(QString::fromStdString(m_log.PathName));
    // Each spin is paired with its account field; an unset value shows as 0 here, while quota and
    // speed below show blank, and only the speed is held to kMaxRate.
    for (auto [spin, value] :
         {std::pair{m_connections, user.MaxConnect}, std::pair{m_perAddress, user.AllowIPCount},
          std::pair{m_upRatio, user.UpRatios}, std::pair{m_downRatio, user.DownRatios}})
        ShowLimitIfSetElseZero(spin->Edit(), value, kNoUpperBound, UnsetLimit::Zero);
    ShowLimitIfSetElseZero(m_quota, user.MaxQuota, kNoUpperBound, UnsetLimit::Blank);
    ShowLimitIfSetElseZero(m_speed, user.MaxSpeed, kMaxRate, UnsetLimit::Blank);
    m_noVirtualPort->setChecked(user.IsNoVirtualPortIP() == 1);
    m_noSiteChmod->setChecked(user.IsNoSiteChmod() == 1);
    // Needed because setChecked above fires no clicked signal.
    EnableLog();
    m_loading = false;
    ClearModified();
}

void CUserManagePage::SaveToUser(CUser& user) {
    // The check box and path are written into m_log first, so that settings changed in the options
    // dialog go into the account together with them.
    m_log.IsWrite = m_logOn->isChecked() ? 1 : 0;
    m_log.PathName = m_logFolder->text().toStdString();
    user.Log.Copy(m_log);
    // Normalising writes the value back, which is no change of the
    // administrator's.
    m_loading = true;
    user.MaxConnect = m_connections->Edit()->Normalise();
    user.UpRatios = m_upRatio->Edit()->Normalise();
    user.DownRatios = m_downRatio->Edit()->Normalise();
    user.MaxQuota = m_quota->Normalise();
    user.MaxSpeed = m_speed->Normalise();
    user.AllowIPCount = m_perAddress->Edit()->Normalise();
    m_loading = false;
    user.SetNoVirtualPortIP(m_noVirtualPort->isChecked() ? 1 : 0);
    user.SetNoSiteChmod(m_noSiteChmod->isChecked() ? 1 : 0);
}

void CUserManagePage::SwitchLogOn() {
    // Ticking from code fires no clicked signal, so this does by hand what the click handler does.
    m_logOn->setChecked(true);
    EnableLog();
    Changed();
}

void CUserManagePage::OpenLogOptions() {
    // Only a change made in the dialog marks the page modified; either way the page's help context
    // is put back afterwards.
    if (EditLogOptions(this, m_log, help::kUserLogOptions))
        Changed();
    SetHelpContext(help::kUserManagePage);
}

} // namespace bv::dlg
