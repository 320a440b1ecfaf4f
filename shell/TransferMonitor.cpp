/*
 * Lists the sessions of the main frame's session model that are transferring a file, with one row
 * each for account, speed with progress, and path. The frame's model is filtered by
 * CTransferringSessions and then turned into list rows by a FullRowProxyModel, whose callback
 * formats each record through FormatTransferRow. Data changes, inserted or removed rows, resets
 * and layout changes of those rows all call Refresh, which recounts uploads and downloads into the
 * two labels and refits the columns. Commands from the menu, a double click or the frame go
 * through RunCommand, which acts on the selected row's session.
 */
#include "shell/TransferMonitor.h"
#include "shell/SessionMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "guibase/GuiEvents.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/EasyMove.h"
#include "shell/SessionTableModel.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {
namespace {

constexpr int kRowImagesBitmap = 137;

// Loads a string resource by its id and converts it from std::string.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// As wide as the column's widest text or its header, whichever is wider.
void FitColumn(tk::CFullRowListCtrl& list, int column) {
    // Added to each cell's text width but not to the header's hint, which already includes its own
    // padding.
    constexpr int kMargins = 16;
    const QFontMetrics metrics(list.font());
    const QAbstractItemModel& model = *list.model();
    // Starting from the header's hint keeps an empty column as wide as its header.
    int width = list.horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < model.rowCount(); ++row)
        width =
            std::max(width, metrics.horizontalAdvance(model.index(row, column).data().toString()) +
                                kMargins);
    list.setColumnWidth(column, width);
}

} // namespace

// Upload, append and download all count, since only the None state is excluded.
bool IsTransferRunning(const CTransferInfo& info) {
    return info.State.Transfer != CSessionState::Running::None;
}

CTransferRow FormatTransferRow(const CTransferInfo& info) {
    using Running = CSessionState::Running;
    CTransferRow row;
    // Upload and Append share the Up direction. The None case returns the default row, which has
    // Direction None, Image 0 and an empty Progress.
    switch (info.State.Transfer) {
    case Running::Upload:
    case Running::Append:
        row.Direction = CTransferRow::Up;
        row.Image = 2;
        break;
    case Running::Download:
        row.Direction = CTransferRow::Down;
        row.Image = 3;
        break;
    case Running::None:
        return row;
    }
    // The image index is offset by the group and mode. A grouped download in OtherHome mode gets
    // 3+3+3 = 9, and a virtual upload outside a group gets 2+9 = 11.
    if (info.State.InGroup()) {
        row.Image += 3;
        if (info.State.Mode == SessionModeKind::OtherHome)
            row.Image += 3;
    } else if (info.State.Mode == SessionModeKind::Virtual) {
        row.Image += 9;
    }

    // Whole seconds since the start; a clock that went back counts as none.
    const unsigned long long seconds =
        info.LastClock > info.StartClock
            ? static_cast<unsigned long long>(info.LastClock - info.StartClock) / 1000
            : 0;
    const unsigned long long done = info.BytesDone;
    const unsigned long long size = info.FileSize;
    QString speed;
    QString progress;
    if (row.Direction == CTransferRow::Up) {
        // Uploads show only the bytes done, with no percentage or time left.
        progress = Text(ids::kProgressBytes).arg(done);
        // Speed needs at least one whole second, which keeps the division from being by zero.
        // Before that the speed is empty and Progress starts with a blank.
        if (seconds > 0)
            speed = Text(ids::kUploadSpeed).arg(done / 1024 / seconds).arg(info.SpeedLimit);
    } else {
        // An unknown size of 0 shows 0 percent instead of dividing by zero. For example, 512 bytes
        // of 2048 gives 25.
        const unsigned long long percent = size ? done * 100 / size : 0;
        progress = Text(ids::kPercentBytes).arg(percent).arg(done).arg(size);
        if (seconds > 0) {
            // The rate is in whole KiB per second. For example, 10,485,760 bytes over 20 s gives
            // 10240 / 20 = 512.
            const unsigned long long rate = done / 1024 / seconds;
            // A file that grew past its announced size has nothing left.
            const unsigned long long left = size > done ? (size - done) / 1024 : 0;
            // A rate below 1 KiB/s rounds to 0, and the time left then shows as 0. With 1024 KiB
            // left at 512 KiB/s, remaining is 2 s. The three fields split seconds into hours,
            // minutes and seconds, so 3725 gives 1, 2, 5.
            const unsigned long long remaining = rate > 0 ? left / rate : 0;
            speed = Text(ids::kSendSpeedInList)
                        .arg(rate)
                        .arg(info.SpeedLimit)
                        .arg(remaining / 3600)
                        .arg(remaining % 3600 / 60)
                        .arg(remaining % 60);
        }
    }
    row.Progress = speed + QLatin1Char(' ') + progress;
    return row;
}

CAccessFileView::CAccessFileView(CBVSDoc& doc, CBVSMainFrame& frame)
    : CMonitorView(doc), m_frame(frame) {
    // Other code reaches the open monitor through this pointer, which the destructor clears.
    g_pAccessFileView = this;
    doc.SetTitle(Text(ids::kTransferMonitorTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(Text(ids::kFilesLabel), this));
    header->addStretch(1);
    header->addWidget(new QLabel(Text(ids::kUpLabel), this));
    m_upLabel = new QLabel(QStringLiteral("0"), this);
    m_upLabel->setMinimumWidth(40);
    header->addWidget(m_upLabel);
    header->addWidget(new QLabel(Text(ids::kDownLabel), this));
    m_downLabel = new QLabel(QStringLiteral("0"), this);
    m_downLabel->setMinimumWidth(40);
    header->addWidget(m_downLabel);
    layout->addLayout(header);

    // The rows are the transferring sessions of the one session model; they
    // change with its transfer tick and its session notices.
    m_transfers = new CTransferringSessions(this);
    // m_transfers must exist before the row callback can run, because the callback maps through
    // it.
    m_transfers->setSourceModel(&m_frame.Sessions());
    m_rows = new tk::FullRowProxyModel(
        [this](const QModelIndex& source) {
            // The index given here belongs to m_transfers, so it is mapped once more to reach the
            // session model's row. The SessionID stored as the row's data is what RunCommand reads
            // back.
            const CTransferInfo& info =
                m_frame.Sessions().Transfer(m_transfers->mapToSource(source).row());
            const CTransferRow row = FormatTransferRow(info);
            return tk::ListRow{{QString::fromStdString(info.UserID), row.Progress,
                                QString::fromStdString(info.Path)},
                               row.Image,
                               0,
                               info.SessionID};
        },
        this);
    m_rows->SetColumns({{Text(ids::kColAccountId), 100, Qt::AlignLeft},
                        {Text(ids::kSpeed), 100, Qt::AlignLeft},
                        {Text(ids::kColPath), 250, Qt::AlignLeft}});
    // The columns are set before the source, so the first rows are built with three columns.
    m_rows->setSourceModel(m_transfers);

    m_list = new tk::CFullRowListCtrl(this, tk::CFullRowListCtrl::Kind::Control);
    m_list->ShowRows(m_rows);
    m_list->SetBkBitmapPicker(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetColumnLines(true);
    m_list->SetFullRowSelect(true);
    m_list->SetSelFrameWhenInactive(true);
    m_list->SetImageList(res::ResourceModule::ImageList(kRowImagesBitmap, 16, Qt::black));
    layout->addWidget(m_list, 1);
    for (QWidget* body : {static_cast<QWidget*>(this), m_list->viewport()})
        InstallEasyMove(body, [this] { return Document().Frame(); });
    // The clicked row only gates the command, since RunCommand acts on the current selection.
    connect(m_list, &tk::CFullRowListCtrl::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            RunCommand(ID_SESSION_WINDOW);
    });

    // The counts and the column widths follow the rows.
    auto refresh = [this] { Refresh(); };
    connect(m_rows, &QAbstractItemModel::dataChanged, this, refresh);
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, refresh);
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, refresh);
    connect(m_rows, &QAbstractItemModel::modelReset, this, refresh);
    connect(m_rows, &QAbstractItemModel::layoutChanged, this, refresh);
    // This first call fills the labels and widths before any model signal arrives.
    Refresh();
}

QPointer<CAccessFileView> g_pAccessFileView;

CAccessFileView::~CAccessFileView() {
    // The pointer is cleared only if it still names this view, so a monitor opened since then
    // keeps its pointer.
    if (g_pAccessFileView == this)
        g_pAccessFileView = nullptr;
}

QSize CAccessFileView::FormDesignSize() const {
    // A dialog unit is a quarter of the font's average letter width and an
    // eighth of its height.
    constexpr int kDesignWidthUnits = 281;
    constexpr int kDesignHeightUnits = 173;
    const QFontMetrics metrics(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters divided by 26 give twice the average width, and (x+1)/2 rounds it. For
    // example, a 364-pixel advance gives 14, then 7; the width is 281*7/4 = 491, and a 16-pixel
    // font height gives 173*16/8 = 346.
    const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return QSize(kDesignWidthUnits * averageWidth / 4, kDesignHeightUnits * metrics.height() / 8);
}

bool CAccessFileView::Refresh() {
    // A call made while a refresh is running returns false and changes nothing.
    if (m_refreshing)
        return false;
    m_refreshing = true;
    int up = 0;
    int down = 0;
    const CSessionTableModel& sessions = m_frame.Sessions();
    for (int i = 0; i < m_transfers->rowCount(); ++i) {
        // Each visible row is mapped to its session model row, and its direction is recomputed
        // from the current transfer record.
        const int source = m_transfers->mapToSource(m_transfers->index(i, 0)).row();
        const CTransferRow row = FormatTransferRow(sessions.Transfer(source));
        if (row.Direction != CTransferRow::None)
            (row.Direction == CTransferRow::Up ? up : down) += 1;
    }
    m_up = up;
    m_down = down;
    m_upLabel->setText(QString::number(up));
    m_downLabel->setText(QString::number(down));
    // With no transfers the columns keep their last widths.
    if (up > 0 || down > 0) {
        FitColumn(*m_list, 1);
        FitColumn(*m_list, 2);
    }
    m_refreshing = false;
    return true;
}

QMenu* CAccessFileView::MakeContextMenu() {
    // With no selected row there is no menu, and the caller shows nothing.
    if (m_list->GetCurSel() < 0)
        return nullptr;
    return MakeSessionMenu(this, [this](int id) { RunCommand(id); });
}

void CAccessFileView::RunCommand(int id) {
    const int current = m_list->GetCurSel();
    if (current < 0)
        return;
    // This is the SessionID placed in the row's data by the row callback.
    const DWORD session = static_cast<DWORD>(m_rows->Row(current).data);
    // A row may outlive its session until the next refresh.
    if (!SessionOnline(m_frame, session))
        return;
    // Commands shared by all session menus are handled first. Of the rest, only the user setup
    // command does anything here.
    if (RunCommonSessionCommand(m_frame, session, id))
        return;
    switch (id) {
    case ID_USER_SETUP:
        m_frame.Commands().Dispatch(cmd::kAccounts);
        break;
    default:
        break; // the trace route entry does nothing here
    }
}

void CAccessFileView::contextMenuEvent(QContextMenuEvent* event) {
    // Only a right click on a row of the list asks for its session's menu;
    // the form around the list, its header and the space beside and below
    // the rows offer nothing.
    if (m_list->IsOnItem(event->globalPos()))
        if (QMenu* menu = MakeContextMenu())
            tk::TrackPopupMenu(menu, event->globalPos());
    // The event is accepted even when no menu is shown, so it does not pass on to the parent
    // widget.
    event->accept();
}

} // namespace bv
