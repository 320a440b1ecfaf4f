/*
 * Declares the add-user wizard's four pages and its sheet. The basics page holds the user manager
 * through a const reference to test IDs, and the sheet holds a writable reference for the final
 * add. Both managers have to outlive the objects that refer to them. Each input page exposes the
 * values it stored when last left, plus its widgets, and the sheet forwards those widget getters
 * so the controls can be reached without the page classes.
 */
#pragma once
// The add-user wizard: an account's ID, password, home folder and limits,
// made into an account with one rule for its home on Finish.
#include <QString>

#include "dialogs/WizardSheet.h"
#include "store/Users.h"

class QLineEdit;

namespace bv::dlg {

class NumberEdit;
class SpinNumberEdit;

// Intro page; its text and help topic are set in its constructor.
class CAddUserWizStep0Page : public CWizardTextPage {
    Q_OBJECT
public:
    CAddUserWizStep0Page();
};

// The account's ID, password and home folder, checked on Next.
class CAddUserWizStep1Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CAddUserWizStep1Page(const CUserManager& users);

    // These three return the values taken at the last OnKillActive, not the edits' live text.
    const QString& AccountId() const { return m_id; }
    const QString& Password() const { return m_password; }
    const QString& HomeFolder() const { return m_home; }
    QLineEdit* IdEdit() const { return m_idEdit; }
    QLineEdit* PasswordEdit() const { return m_passwordEdit; }
    QLineEdit* HomeEdit() const { return m_homeEdit; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnKillActive() override;

private:
    // Used only for the ID clash test in OnWizardNext.
    const CUserManager& m_users;
    QString m_id;
    QString m_password;
    QString m_home;
    QLineEdit* m_idEdit;
    QLineEdit* m_passwordEdit;
    // Created in the constructor and placed in the page's grid layout.
    QLineEdit* m_homeEdit;
};

// The account's connection limits and quota.
class CAddUserWizStep2Page : public CWizardPage {
    Q_OBJECT
public:
    CAddUserWizStep2Page();

    // These return the values stored at the last OnWizardNext.
    int MaxConnections() const { return m_maxConnections; }
    int PerAddress() const { return m_perAddress; }
    int Quota() const { return m_quota; }
    NumberEdit* ConnectionsEdit() const;
    NumberEdit* PerAddressEdit() const;
    SpinNumberEdit* ConnectionsSpin() const { return m_connectionsSpin; }
    SpinNumberEdit* PerAddressSpin() const { return m_perAddressSpin; }
    NumberEdit* QuotaEdit() const { return m_quotaEdit; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    // Leaving the page by any route stores the limits as Next does; the result is dropped because
    // it is always true.
    void OnKillActive() override { OnWizardNext(); }

private:
    // The zero defaults are what OnSetActive first passes to ShowLimitIfSetElseZero.
    int m_maxConnections = 0;
    int m_perAddress = 0;
    int m_quota = 0;
    SpinNumberEdit* m_connectionsSpin;
    SpinNumberEdit* m_perAddressSpin;
    NumberEdit* m_quotaEdit;
};

class CAddUserWizStep3Page : public CWizardTextPage {
    Q_OBJECT
public:
    CAddUserWizStep3Page();
};

class CAddUserWizardSheet : public CWizardSheet {
    Q_OBJECT
public:
    // Matches the order in which the constructor adds the pages.
    enum Page { Intro, Basics, Limits, Closing };

    // Adds the account to `users` on Finish.
    CAddUserWizardSheet(CUserManager& users, QWidget* parent = nullptr);

    CAddUserWizStep1Page* BasicsPage() const { return m_step1; }
    CAddUserWizStep2Page* LimitsPage() const { return m_step2; }
    // These forward to the input pages' widget getters.
    QLineEdit* IdEdit() const { return m_step1->IdEdit(); }
    QLineEdit* PasswordEdit() const { return m_step1->PasswordEdit(); }
    QLineEdit* HomeEdit() const { return m_step1->HomeEdit(); }
    NumberEdit* ConnectionsEdit() const { return m_step2->ConnectionsEdit(); }
    NumberEdit* PerAddressEdit() const { return m_step2->PerAddressEdit(); }
    NumberEdit* QuotaEdit() const { return m_step2->QuotaEdit(); }

protected:
    bool OnWizardFinish() override;

private:
    // The manager the new account is added to on Finish; it has to outlive the sheet.
    CUserManager& m_users;
    CAddUserWizStep1Page* m_step1;
    CAddUserWizStep2Page* m_step2;
};

} // namespace bv::dlg
