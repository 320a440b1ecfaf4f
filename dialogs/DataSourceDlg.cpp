/*
 * Offers three ways to pick the statistics database and turns the one picked into a
 * CDataSourceChoice. The constructor fills the source list and the driver combo from the vectors
 * it is given, and greys the ways that have nothing behind them. It connects the radio buttons to
 * ApplyEnable and the driver and name fields to FillAttributes. accept checks the way picked and
 * stores the choice only when the check passes; CQtDataSourceChooser runs the dialog modally and
 * returns a default choice when it is cancelled.
 */
#include "dialogs/DataSourceDlg.h"

#include <odbcinst.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"
#include "store/StoreGlobals.h"
#include "toolkit/RoundButton.h"

namespace bv {

using dlg::Text;
namespace {

// Adds a slash unless the path is empty or already ends in one: "/var/bv" becomes "/var/bv/", and
// "" stays "" so the file name that follows stands alone.
std::string Folder(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

CDataSourceDlg::CDataSourceDlg(const std::vector<CDataSourceInfo>& dataSources,
                               const std::vector<std::string>& drivers, std::string dataDir,
                               QWidget* parent)
    : SettingsDialog(parent, help::kNone, dlg::LiveServerFlag(SF_EASY_DIALOG_MOVE)),
      m_sources(dataSources), m_drivers(drivers), m_dataDir(std::move(dataDir)) {
    setWindowTitle(dlg::Text(ids::kDataSourceTitle));
    newSQLite = new QRadioButton(dlg::Text(ids::kNewSQLite), this);
    existing = new QRadioButton(dlg::Text(ids::kUseExistingSource), this);
    newSource = new QRadioButton(dlg::Text(ids::kNewSource), this);
    sources = new QListWidget(this);
    // Each row reads "name  (driver)" in the order of m_sources, so a row index in the list is
    // also an index into m_sources, which accept relies on.
    for (const CDataSourceInfo& source : m_sources)
        sources->addItem(QStringLiteral("%1  (%2)")
                             .arg(QString::fromStdString(source.strName),
                                  QString::fromStdString(source.strDriver)));
    sources->setMaximumHeight(110);
    name = new QLineEdit(this);
    driver = new QComboBox(this);
    for (const std::string& d : m_drivers)
        driver->addItem(QString::fromStdString(d));
    attributes = new QPlainTextEdit(this);
    attributes->setMaximumHeight(100);
    // New SQLite is always available and starts selected; the other two are greyed when their list
    // is empty, so the dialog never opens on a choice with no rows behind it.
    newSQLite->setChecked(true);
    existing->setEnabled(!m_sources.empty());
    newSource->setEnabled(!m_drivers.empty());

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(dlg::Text(ids::kDataSourceName), this), 0, 0);
    form->addWidget(name, 0, 1);
    form->addWidget(new QLabel(dlg::Text(ids::kDataSourceDriver), this), 1, 0);
    form->addWidget(driver, 1, 1);
    form->addWidget(new QLabel(dlg::Text(ids::kDataSourceAttributes), this), 2, 0, 1, 2);
    form->addWidget(attributes, 3, 0, 1, 2);
    form->setContentsMargins(24, 0, 0, 0);
    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(24, 0, 0, 0);
    listBox->addWidget(sources);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton), this);
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDataSourceDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDataSourceDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(newSQLite);
    // The full path of the embedded database file, greyed so it reads as a note under its choice
    // rather than as a control.
    auto* where = new QLabel(
        QString::fromStdString(Folder(m_dataDir) + CEmbeddedDataSourceChooser::kDatabaseFile),
        this);
    where->setContentsMargins(24, 0, 0, 0);
    where->setEnabled(false);
    layout->addWidget(where);
    layout->addWidget(existing);
    layout->addLayout(listBox);
    layout->addWidget(newSource);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(520, 480);

    // toggled fires for the button losing the check as well as the one gaining it, so ApplyEnable
    // runs twice per switch; it reads only the current states, so both runs give the same result.
    for (QRadioButton* r : {newSQLite, existing, newSource})
        connect(r, &QRadioButton::toggled, this, &CDataSourceDlg::ApplyEnable);
    connect(driver, &QComboBox::currentIndexChanged, this, &CDataSourceDlg::FillAttributes);
    // Only the SQLite attributes depend on the name, since the name becomes the database file;
    // each keystroke then rewrites the whole attribute text, replacing any edits made to it.
    connect(name, &QLineEdit::textChanged, this, [this] {
        if (driver->currentText().contains(QStringLiteral("SQLite"), Qt::CaseInsensitive))
            FillAttributes();
    });
    // Both run once so the attributes match the first driver and the greying matches the
    // preselected choice before any signal has fired.
    FillAttributes();
    ApplyEnable();
}

void CDataSourceDlg::ApplyEnable() {
    sources->setEnabled(existing->isChecked());
    bool create = newSource->isChecked();
    name->setEnabled(create);
    driver->setEnabled(create);
    attributes->setEnabled(create);
}

// Offers the keys the usual drivers need; the user can change or add any.
void CDataSourceDlg::FillAttributes() {
    // Example: driver "SQLite3 ODBC Driver", empty name and data folder "/var/bv" give the
    // description line plus "Database=/var/bv/Statistics.db". The name is used untrimmed here,
    // while accept trims it.
    QString d = driver->currentText();
    QString text = QStringLiteral("Description=Brevaned statistics\n");
    if (d.contains(QStringLiteral("SQLite"), Qt::CaseInsensitive)) {
        QString file = name->text().isEmpty() ? QStringLiteral("Statistics") : name->text();
        text += QStringLiteral("Database=%1%2.db\n")
                    .arg(QString::fromStdString(Folder(m_dataDir)), file);
    } else if (d.contains(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive)) {
        text += QStringLiteral("Servername=localhost\nPort=5432\nDatabase=\nUsername=\n");
    } else {
        text += QStringLiteral("Server=\nDatabase=\n");
    }
    attributes->setPlainText(text);
}

// On any failed check, focus goes to the control at fault, a warning is shown and the dialog stays
// open; m_choice is assigned only at the end, so Choice() stays default-constructed unless OK
// succeeded.
void CDataSourceDlg::accept() {
    CDataSourceChoice choice;
    if (newSQLite->isChecked()) {
        // The embedded chooser gets the same source and driver lists, and what it returns is taken
        // as the choice unchanged.
        choice = CEmbeddedDataSourceChooser(m_dataDir).Choose(m_sources, m_drivers);
    } else if (existing->isChecked()) {
        int row = sources->currentRow();
        // currentRow is -1 when no row is current.
        if (row < 0) {
            sources->setFocus();
            Prompter().Tell(ids::kMsgPickSource, EPromptKind::Warning);
            return;
        }
        choice.action = CDataSourceChoice::Action::UseExisting;
        choice.strName = m_sources[std::size_t(row)].strName;
    } else {
        // The name is trimmed before SQLValidDSN, the ODBC installer check on data source names,
        // so leading or trailing spaces neither fail the check nor end up in the name.
        std::string dsn = name->text().trimmed().toStdString();
        if (dsn.empty() || !SQLValidDSN(dsn.c_str())) {
            name->setFocus();
            Prompter().Tell(ids::kMsgBadName, EPromptKind::Warning);
            return;
        }
        choice.action = CDataSourceChoice::Action::CreateNew;
        choice.strName = dsn;
        choice.strDriver = driver->currentText().toStdString();
        // Each non-blank line must have a key before its first '=': "Port = 5432" gives ("Port",
        // "5432"), "a=b=c" gives ("a", "b=c"), while "Port" (no '=', eq is -1) or "=x" (eq is 0)
        // is refused. A line such as "Database=" adds nothing.
        for (const QString& line : attributes->toPlainText().split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty())
                continue;
            int eq = line.indexOf(QLatin1Char('='));
            QString key = eq > 0 ? line.left(eq).trimmed() : QString();
            if (key.isEmpty()) {
                attributes->setFocus();
                Prompter().Tell(ids::kMsgBadAttribute, EPromptKind::Warning);
                return;
            }
            QString value = line.mid(eq + 1).trimmed();
            if (value.isEmpty())
                continue; // an empty key leaves the driver's default
            choice.attributes.emplace_back(key.toStdString(), value.toStdString());
        }
    }
    m_choice = choice;
    QDialog::accept();
}

CDataSourceChoice CQtDataSourceChooser::Choose(const std::vector<CDataSourceInfo>& dataSources,
                                               const std::vector<std::string>& drivers) {
    // The dialog is parented to the active window and offers the folder in g_strDataDir; a
    // cancelled dialog yields a default-constructed choice.
    CDataSourceDlg dialog(dataSources, drivers, g_strDataDir, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.Choice();
}

} // namespace bv
