#pragma once
// The add-group wizard: a group's name, home folder and limits, made into a
// group with one rule for its home on Finish.
#include <QWizard>

#include "store/Groups.h"

class QCheckBox;
class QLineEdit;

namespace bv::dlg {

class NumberEdit;

// The look every wizard shares, with its header picture (bitmap id) and title.
void StyleWizard(QWizard* wizard, int bitmapId, const QString& title);

class CAddGroupWizardSheet : public QWizard {
    Q_OBJECT
public:
    enum Page { Intro, Basics, Limits, Closing };

    // Adds the group to `groups` on Finish.
    CAddGroupWizardSheet(CGroupManager& groups, QWidget* parent = nullptr);

    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* HomeEdit() const { return m_home; }
    NumberEdit* ConnectionsEdit() const { return m_connections; }
    NumberEdit* SpeedEdit() const { return m_speed; }
    QCheckBox* ShowMembersBox() const { return m_showMembers; }

    bool validateCurrentPage() override;

private:
    bool CheckBasics();
    bool MakeGroup();

    CGroupManager& m_groups;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_home = nullptr;
    NumberEdit* m_connections = nullptr;
    NumberEdit* m_speed = nullptr;
    QCheckBox* m_showMembers = nullptr;
};

} // namespace bv::dlg
