#include "dialogs/IconSelectDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "store/ServerConfig.h"
#include "toolkit/IconFile.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {
constexpr int kIconProgram = 140;
} // namespace

CIconSelectDlg::CIconSelectDlg(QWidget* parent)
    : SettingsDialog(parent, help::kIconPicker, LiveServerFlag(SF_EASY_DIALOG_MOVE)) {
    setWindowTitle(Text(ids::kIconSelectTitle));
    auto* fileRow = new QHBoxLayout;
    m_edit = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, &CIconSelectDlg::Browse);
    fileRow->addWidget(new QLabel(Text(ids::kFile)));
    fileRow->addWidget(m_edit, 1);
    fileRow->addWidget(browse);

    m_list = new QListWidget;
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setGridSize(kIconSpacing + QSize(0, m_list->fontMetrics().height()));
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMinimumSize(360, 110);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        if (m_list->currentRow() >= 0)
            accept();
    });

    auto* buttons = new QHBoxLayout;
    auto* ok = new tk::CRoundRectButton(Text(ids::kOk));
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancel));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CIconSelectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CIconSelectDlg::reject);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
}

void CIconSelectDlg::SetIcon(const QString& file, int index) {
    m_file = file;
    m_index = index;
    m_edit->setText(file);
    Fill();
}

QList<QImage> CIconSelectDlg::ReadIcons(const QString& file) {
    return tk::ReadIconImages(file);
}

QIcon CIconSelectDlg::IconAt(const QString& file, int index) {
    if (index < 0)
        return {};
    const QList<QImage> icons = ReadIcons(file);
    return index < icons.size() ? QIcon(QPixmap::fromImage(icons[index])) : QIcon();
}

QIcon CIconSelectDlg::ProgramIcon() {
    return res::ResourceModule::Icon(kIconProgram);
}

void CIconSelectDlg::Fill() {
    m_file = m_edit->text();
    m_list->clear();
    const QList<QImage> images = ReadIcons(m_file);
    for (int i = 0; i < images.size(); ++i) {
        QPixmap icon(kIconSize, kIconSize);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        const QImage scaled =
            images[i].scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((kIconSize - scaled.width()) / 2, (kIconSize - scaled.height()) / 2,
                          scaled);
        painter.end();
        m_list->addItem(new QListWidgetItem(QIcon(icon), QString::number(i)));
    }
    if (images.isEmpty())
        return;
    if (m_index < 0)
        m_index = 0;
    const int mark = std::min<int>(m_index, images.size() - 1);
    m_list->setCurrentRow(mark);
    m_list->scrollToItem(m_list->item(mark));
}

void CIconSelectDlg::Browse() {
    m_file = m_edit->text();
    const QString start = m_file.isEmpty() || m_index < 0 ? QString() : QFileInfo(m_file).path();
    const QString chosen =
        QFileDialog::getOpenFileName(this, windowTitle(), start, Text(ids::kIconFileFilter));
    if (chosen.isEmpty())
        return;
    m_edit->setText(chosen);
    Fill();
}

void CIconSelectDlg::accept() {
    m_file = m_edit->text();
    m_index = m_list->currentRow();
    SettingsDialog::accept();
}

} // namespace bv::dlg
