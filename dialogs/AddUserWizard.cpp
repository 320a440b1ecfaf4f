#include "dialogs/AddUserWizard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/AddGroupWizard.h"
#include "dialogs/DialogKit.h"
#include "dialogs/HomeFolder.h"
#include "dialogs/WizardPage.h"
#include "guibase/Prompter.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapAddUser = 145;
constexpr int kHelpIntro = 90;
constexpr int kHelpBasics = 91;
constexpr int kHelpLimits = 92;
constexpr const char* kAnonymous = "anonymous";

// No upper bound: what is typed is kept; below 0 becomes 0.
NumberEdit* LimitEdit() {
    auto* edit = new NumberEdit(0, 0x7fffffff, 0, NumberEdit::OutOfRange::Clamp);
    edit->SetValue(0);
    return edit;
}

} // namespace

CAddUserWizardSheet::CAddUserWizardSheet(CUserManager& users, QWidget* parent)
    : QWizard(parent), m_users(users) {
    StyleWizard(this, kBitmapAddUser, Text(40023));

    setPage(Intro, IntroPage(Text(40024), kHelpIntro, Text(40025), Text(40008)));

    auto* basics = new HelpPage(Text(40026), kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_id = new QLineEdit;
    m_password = new QLineEdit;
    m_home = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, [this] { PickFolderInto(m_home, this); });
    basicsLayout->addWidget(new QLabel(Text(40027)), 0, 0);
    basicsLayout->addWidget(m_id, 0, 1, 1, 2);
    basicsLayout->addWidget(WizardHint(Text(40028)), 1, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40029)), 2, 0);
    basicsLayout->addWidget(m_password, 2, 1, 1, 2);
    basicsLayout->addWidget(WizardHint(Text(40030)), 3, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40014)), 4, 0);
    basicsLayout->addWidget(m_home, 4, 1);
    basicsLayout->addWidget(browse, 4, 2);
    basicsLayout->addWidget(WizardHint(Text(40031)), 5, 0, 1, 3);
    basicsLayout->addWidget(WizardHint(Text(40032)), 6, 0, 1, 3);
    basicsLayout->setRowStretch(7, 1);
    setPage(Basics, basics);

    auto* limits = new HelpPage(Text(40033), kHelpLimits);
    auto* limitsLayout = new QGridLayout(limits);
    m_connections = LimitEdit();
    m_perAddress = LimitEdit();
    m_quota = LimitEdit();
    limitsLayout->addWidget(new QLabel(Text(40018)), 0, 0);
    limitsLayout->addWidget(m_connections, 0, 1);
    limitsLayout->addWidget(new QLabel(Text(40034)), 0, 2);
    limitsLayout->addWidget(WizardHint(Text(40035)), 1, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(Text(40036)), 2, 0);
    limitsLayout->addWidget(m_perAddress, 2, 1);
    limitsLayout->addWidget(new QLabel(Text(40034)), 2, 2);
    limitsLayout->addWidget(WizardHint(Text(40037)), 3, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(Text(40038)), 4, 0);
    limitsLayout->addWidget(m_quota, 4, 1);
    limitsLayout->addWidget(new QLabel(Text(40239)), 4, 2);
    limitsLayout->addWidget(WizardHint(Text(40039)), 5, 0, 1, 3);
    limitsLayout->setColumnStretch(2, 1);
    limitsLayout->setRowStretch(6, 1);
    setPage(Limits, limits);

    setPage(Closing, ClosingPage(Text(40040), kHelpIntro));

    // The show-passwords switch may have changed since the last wizard.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == Basics)
            SetPasswordMode(m_password);
    });
    SetPasswordMode(m_password);
}

bool CAddUserWizardSheet::validateCurrentPage() {
    switch (currentId()) {
    case Basics:
        return CheckBasics();
    case Limits:
        m_connections->Normalise();
        m_perAddress->Normalise();
        m_quota->Normalise();
        return true;
    case Closing:
        return MakeUser();
    default:
        return true;
    }
}

bool CAddUserWizardSheet::CheckBasics() {
    std::string id = m_id->text().toStdString();
    if (m_id->text().compare(U(kAnonymous), Qt::CaseInsensitive) == 0) {
        id = kAnonymous;
        m_id->setText(U(kAnonymous));
    }
    const QString home = TidyHomeFolder(m_home->text());
    m_home->setText(home);
    switch (CheckNameAndHome(RecordKind::Account, id, m_users.IsExistUser(id), home)) {
    case RecordFault::Name:
        m_id->setFocus();
        return false;
    case RecordFault::Home:
        m_home->setFocus();
        return false;
    case RecordFault::None:
        break;
    }
    return true;
}

bool CAddUserWizardSheet::MakeUser() {
    auto user = std::make_unique<CUser>();
    user->ID = m_id->text().toStdString();
    user->SetPassword(m_password->text().toStdString());
    user->HomePath = m_home->text().toStdString();
    user->MaxConnect = m_connections->Normalise();
    user->AllowIPCount = m_perAddress->Normalise();
    user->MaxQuota = m_quota->Normalise();
    CUserDirItem home;
    home.Path = user->HomePath;
    user->DirItems.push_back(home);
    if (!m_users.AddUser(std::move(user))) {
        Prompter().Ask(QString::fromStdString(m_users.LastError), EPromptButtons::Ok,
                       EPromptKind::Error);
        return false;
    }
    return true;
}

} // namespace bv::dlg
