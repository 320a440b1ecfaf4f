#include "updater/UpdaterAboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "toolkit/LinkLabel.h"
#include "updater/UpdateSettings.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

CUpdaterAboutDlg::CUpdaterAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QText(ids::kAboutCaption));
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* version = new QLabel(QText(ids::kAboutVersion), this);
    // The maker's link: the program's own link label, in its colours and
    // with its hover, opening the maker's address in the user's browser.
    m_link = new bv::tk::CLinkLabel(QText(ids::kMakerName), this);
    auto* ok = new QPushButton(QText(ids::kAboutOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(m_link, 1, 1, Qt::AlignLeft);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(300);
    OnInitDialog();
}

void CUpdaterAboutDlg::OnInitDialog() {
    m_link->SetLinkUrl(QText(ids::kMakerUrl));
}

void CUpdaterAboutDlg::mousePressEvent(QMouseEvent* event) {
    OnLButtonDown(event);
}

void CUpdaterAboutDlg::OnLButtonDown(QMouseEvent* event) {
    // The body drags the dialog as its caption would.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}

} // namespace kestrin
