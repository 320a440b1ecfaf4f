#include "dialogs/IconSelectDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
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
// The dialog's design size, in dialog units.
constexpr QSize kDesignSize{227, 101};

// Dialog units in the dialog's own font: a quarter of the average letter
// width across, an eighth of the line height down.
QSize FromDialogUnits(const QFontMetrics& metrics, QSize units) {
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return {units.width() * baseX / 4, units.height() * metrics.height() / 8};
}

} // namespace

CIconSelectDlg::CIconSelectDlg(QWidget* parent)
    : SettingsDialog(parent, help::kIconPicker, LiveServerFlag(SF_EASY_DIALOG_MOVE)) {
    setWindowTitle(Text(ids::kIconSelectTitle));
    auto* fileRow = new QHBoxLayout;
    m_edit = new QLineEdit;
    m_browse = new tk::CRoundRectButton(QStringLiteral("..."));
    m_browse->setFixedWidth(32);
    connect(m_browse, &QPushButton::clicked, this, &CIconSelectDlg::Browse);
    fileRow->addWidget(new QLabel(Text(ids::kFile)));
    fileRow->addWidget(m_edit, 1);
    fileRow->addWidget(m_browse);

    m_list = new QListWidget;
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setGridSize(kIconSpacing + QSize(0, m_list->fontMetrics().height()));
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    // At least one whole row of icons with their numbers.
    m_list->setMinimumHeight(m_list->gridSize().height() + 2 * m_list->frameWidth());
    // A double-click anywhere in the list, between the icons too, takes the
    // marked icon; the item view itself reports only those on an item.
    m_list->viewport()->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    m_ok = new tk::CRoundRectButton(Text(ids::kOk));
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancel));
    connect(m_ok, &QPushButton::clicked, this, &CIconSelectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CIconSelectDlg::reject);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    // Made the default once it is in the dialog: a button without a dialog
    // parent cannot tell it, and at show the dialog would take the first
    // button of its focus chain instead.
    m_ok->setDefault(true);
    setMinimumSize(FromDialogUnits(fontMetrics(), kDesignSize).expandedTo(layout->minimumSize()));
    resize(minimumSize());
}

bool CIconSelectDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_list->currentRow() >= 0)
        QMetaObject::invokeMethod(this, &CIconSelectDlg::accept, Qt::QueuedConnection);
    return SettingsDialog::eventFilter(watched, event);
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
    // The stored icon is marked, not selected: OK takes it unless another
    // is clicked. A number the file has no icon for marks none (no icon).
    if (m_index >= images.size())
        return;
    m_list->setCurrentRow(m_index, QItemSelectionModel::NoUpdate);
    m_list->scrollToItem(m_list->item(m_index));
}

void CIconSelectDlg::Browse() {
    m_file = m_edit->text();
    const QString start = m_file.isEmpty() || m_index < 0 ? QString() : QFileInfo(m_file).path();
    const QString chosen =
        QFileDialog::getOpenFileName(this, QString(), start, Text(ids::kIconFileFilter));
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
