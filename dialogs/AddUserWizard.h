#pragma once
// The add-user wizard: an account's ID, password, home folder and limits,
// made into an account with one rule for its home on Finish.
#include <QWizard>

#include "store/Users.h"

class QLineEdit;

namespace bv::dlg {

class NumberEdit;

class CAddUserWizardSheet : public QWizard {
    Q_OBJECT
public:
    enum Page { Intro, Basics, Limits, Closing };

    // Adds the account to `users` on Finish.
    CAddUserWizardSheet(CUserManager& users, QWidget* parent = nullptr);

    QLineEdit* IdEdit() const { return m_id; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* HomeEdit() const { return m_home; }
    NumberEdit* ConnectionsEdit() const { return m_connections; }
    NumberEdit* PerAddressEdit() const { return m_perAddress; }
    NumberEdit* QuotaEdit() const { return m_quota; }

    bool validateCurrentPage() override;

private:
    bool CheckBasics();
    bool MakeUser();

    CUserManager& m_users;
    QLineEdit* m_id = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_home = nullptr;
    NumberEdit* m_connections = nullptr;
    NumberEdit* m_perAddress = nullptr;
    NumberEdit* m_quota = nullptr;
};

} // namespace bv::dlg
