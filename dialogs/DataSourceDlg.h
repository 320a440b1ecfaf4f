#pragma once
// Chooses the statistics database: a new SQLite database in the data folder,
// a data source the driver manager already knows, or a new data source for
// any installed driver with its attributes.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "DialogKit.h"
#include "MDBManager.h"

namespace bv {

class CDataSourceDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    CDataSourceDlg(const std::vector<CDataSourceInfo>& dataSources,
                   const std::vector<std::string>& drivers, std::string dataDir,
                   QWidget* parent = nullptr);

    CDataSourceChoice Choice() const { return m_choice; }

    QRadioButton* newSQLite;
    QRadioButton* existing;
    QRadioButton* newSource;
    QListWidget* sources;
    QLineEdit* name;
    QComboBox* driver;
    QPlainTextEdit* attributes;

    void accept() override;

private:
    void ApplyEnable();
    void FillAttributes();
    std::vector<CDataSourceInfo> m_sources;
    std::vector<std::string> m_drivers;
    std::string m_dataDir;
    CDataSourceChoice m_choice;
};

// The chooser the statistics library asks when the management page wants a
// data source.
class CQtDataSourceChooser : public IDataSourceChooser {
public:
    CDataSourceChoice Choose(const std::vector<CDataSourceInfo>& dataSources,
                             const std::vector<std::string>& drivers) override;
};

} // namespace bv
