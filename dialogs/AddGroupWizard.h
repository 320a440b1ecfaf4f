/*
 * Declares the add-group wizard's four pages and its sheet. The two input pages expose each value
 * they stored when last left, plus getters for their widgets so the controls can be reached
 * directly. The sheet keeps typed pointers to the two input pages and forwards their widget
 * getters. It also holds a reference to the group manager, which has to outlive it.
 */
#pragma once
// The add-group wizard: a group's name, home folder and limits, made into a
// group with one rule for its home on Finish.
#include <QString>

#include "dialogs/WizardSheet.h"
#include "store/Groups.h"

class QCheckBox;
class QLineEdit;

namespace bv::dlg {

class NumberEdit;
class SpinNumberEdit;

// Intro page; its text and help topic are set in its constructor.
class CAddGroupWizStep0Page : public CWizardTextPage {
    Q_OBJECT
public:
    CAddGroupWizStep0Page();
};

// The group's name and home folder, checked on Next.
class CAddGroupWizStep1Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CAddGroupWizStep1Page(const CGroupManager& groups);

    // Returns the value taken at the last OnKillActive, not the edit's live text.
    const QString& GroupName() const { return m_name; }
    const QString& HomeFolder() const { return m_home; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* HomeEdit() const { return m_homeEdit; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnKillActive() override;

private:
    // Read-only, used only for the clash test in OnWizardNext; the manager has to outlive the
    // page.
    const CGroupManager& m_groups;
    QString m_name;
    QString m_home;
    // Created in the constructor and placed in the page's grid layout.
    QLineEdit* m_nameEdit;
    QLineEdit* m_homeEdit;
};

// The group's connection limit, speed and member list.
class CAddGroupWizStep2Page : public CWizardPage {
    Q_OBJECT
public:
    CAddGroupWizStep2Page();

    // Each of these returns the value stored at the last OnWizardNext, not what the widgets
    // currently show.
    bool ShowMembers() const { return m_showMembers; }
    int MaxConnections() const { return m_maxConnections; }
    int Speed() const { return m_speed; }
    NumberEdit* ConnectionsEdit() const;
    SpinNumberEdit* ConnectionsSpin() const { return m_connectionsSpin; }
    NumberEdit* SpeedEdit() const { return m_speedEdit; }
    QCheckBox* ShowMembersBox() const { return m_showMembersBox; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    // Leaving the page by any route stores the limits just as Next does; the result is dropped
    // because it is always true.
    void OnKillActive() override { OnWizardNext(); }

private:
    bool m_showMembers = false;
    // Starts at zero, which is the value OnSetActive passes to ShowLimitIfSetElseZero the first
    // time the page is shown.
    int m_maxConnections = 0;
    int m_speed = 0;
    SpinNumberEdit* m_connectionsSpin;
    NumberEdit* m_speedEdit;
    QCheckBox* m_showMembersBox;
};

class CAddGroupWizStep3Page : public CWizardTextPage {
    Q_OBJECT
public:
    CAddGroupWizStep3Page();
};

class CAddGroupWizardSheet : public CWizardSheet {
    Q_OBJECT
public:
    // Matches the order in which the constructor adds the pages.
    enum Page { Intro, Basics, Limits, Closing };

    // Adds the group to `groups` on Finish.
    CAddGroupWizardSheet(CGroupManager& groups, QWidget* parent = nullptr);

    CAddGroupWizStep1Page* BasicsPage() const { return m_step1; }
    CAddGroupWizStep2Page* LimitsPage() const { return m_step2; }
    // These forward to the input pages so the sheet's owner can reach the controls without knowing
    // the page classes.
    QLineEdit* NameEdit() const { return m_step1->NameEdit(); }
    QLineEdit* HomeEdit() const { return m_step1->HomeEdit(); }
    NumberEdit* ConnectionsEdit() const { return m_step2->ConnectionsEdit(); }
    NumberEdit* SpeedEdit() const { return m_step2->SpeedEdit(); }
    QCheckBox* ShowMembersBox() const { return m_step2->ShowMembersBox(); }

protected:
    bool OnWizardFinish() override;

private:
    // The manager the new group is added to in OnWizardFinish; it has to outlive the sheet.
    CGroupManager& m_groups;
    CAddGroupWizStep1Page* m_step1;
    CAddGroupWizStep2Page* m_step2;
};

} // namespace bv::dlg
