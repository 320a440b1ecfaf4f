/*
 * Provides a table-based list that draws each row as one continuous strip. FullRowListModel keeps
 * rows in memory with an optional cap that drops the oldest, FullRowProxyModel builds rows on
 * demand from another model through a RowMaker, and CFullRowListCtrl shows either. Both models
 * answer data and headers through the shared RowData and ColumnHeader helpers, so a cell looks the
 * same whichever model holds it. The view routes every cell through FullRowDelegate to DrawItem,
 * which paints images, fills and text by hand; paintEvent tiles the background bitmap under the
 * table and adds focus frames and column lines after it.
 */
#include "toolkit/FullRowList.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"

namespace bv::tk {
QString FitTextWithEllipsis(const QFontMetrics& fm, const QString& text, int width, int margin) {
    // Returns the text unchanged when it fits the width less the margin; otherwise the longest
    // fitting prefix followed by "...", keeping at least one character even when nothing fits.
    if (text.isEmpty() || fm.horizontalAdvance(text) + margin <= width)
        return text;
    static const QString kDots = QStringLiteral("...");
    // For example width 100, margin 12 and dots 9 pixels wide leave 79 pixels for the prefix.
    const int room = width - margin - fm.horizontalAdvance(kDots);
    // Prefix widths only grow, so the longest fitting prefix is found by halving.
    int lo = 1, hi = int(text.size()) - 1, best = 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (fm.horizontalAdvance(text.left(mid)) <= room) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // Never split a character made of two UTF-16 units.
    if (best < text.size() && text[best].isLowSurrogate())
        best = best > 1 ? best - 1 : best + 1;
    return text.left(best) + kDots;
}

// ---- model ----

FullRowListModel::FullRowListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FullRowListModel::SetColumns(const std::vector<ListColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void FullRowListModel::SetRowCap(int cap) {
    // A negative cap is treated as 0, which means no cap.
    m_cap = cap < 0 ? 0 : cap;
    DropOverCap();
}

void FullRowListModel::DropOverCap() {
    if (m_cap == 0 || int(m_rows.size()) <= m_cap)
        return;
    const int extra = int(m_rows.size()) - m_cap;
    // The oldest rows, at the front, are dropped: with cap 3 and 5 rows, rows 0 and 1 go.
    beginRemoveRows({}, 0, extra - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + extra);
    endRemoveRows();
}

int FullRowListModel::AppendRow(ListRow row) {
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
    DropOverCap();
    // Counted after trimming, because a drop moves the new row up; the index at was taken before
    // it.
    return int(m_rows.size()) - 1;
}

void FullRowListModel::AppendRows(std::vector<ListRow> rows) {
    if (rows.empty())
        return;
    // Rows that the cap would drop at once are never shown.
    std::size_t skip = 0;
    // With cap 100 and 150 incoming rows, the first 50 are skipped and only 100 inserted;
    // DropOverCap then removes old rows until 100 remain.
    if (m_cap != 0 && rows.size() > std::size_t(m_cap))
        skip = rows.size() - std::size_t(m_cap);
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at + int(rows.size() - skip) - 1);
    for (std::size_t i = skip; i < rows.size(); ++i)
        m_rows.push_back(std::move(rows[i]));
    endInsertRows();
    DropOverCap();
}

bool FullRowListModel::RemoveRow(int position) {
    if (position < 0 || position >= int(m_rows.size()))
        return false;
    beginRemoveRows({}, position, position);
    m_rows.erase(m_rows.begin() + position);
    endRemoveRows();
    return true;
}

void FullRowListModel::SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= int(m_rows.size()) || column < 0)
        return;
    QStringList& cells = m_rows[std::size_t(row)].cells;
    // A short row is padded with empty cells so any column index can be written.
    while (cells.size() <= column)
        cells << QString();
    cells[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

void FullRowListModel::SetRow(int row, ListRow value) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[std::size_t(row)] = std::move(value);
    // The whole row is reported changed; with no columns, column 0 is still reported.
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

void FullRowListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int FullRowListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FullRowListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

namespace {

// What a list shows of one row, for the list's own rows and for rows kept
// elsewhere alike.
QVariant RowData(const ListRow& row, const std::vector<ListColumn>& columns, int column, int role) {
    switch (role) {
    case Qt::DisplayRole: {
        // value() yields an empty string for a column the row has no cell for.
        const QString text = row.cells.value(column);
        // A cell shows at most this many characters, whole characters only.
        if (text.size() <= FullRowListModel::kMaxCellChars)
            return text;
        // A cut that would land between the halves of a surrogate pair moves back one, so the
        // shown text may be one unit shorter than kMaxCellChars.
        int cut = FullRowListModel::kMaxCellChars;
        if (text[cut].isLowSurrogate())
            --cut;
        return text.left(cut);
    }
    case Qt::TextAlignmentRole:
        // Only a column the list defines has an alignment; any other gets none and the view's
        // default applies.
        return column < int(columns.size()) ? QVariant(int(columns[std::size_t(column)].alignment))
                                            : QVariant();
    case FullRowListModel::ImageRole:
        return row.image;
    case FullRowListModel::StateImageRole:
        return row.stateImage;
    case FullRowListModel::ItemDataRole:
        return row.data;
    default:
        return {};
    }
}

QVariant ColumnHeader(const std::vector<ListColumn>& columns, int section,
                      Qt::Orientation orientation, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return columns[std::size_t(section)].title;
    if (role == Qt::TextAlignmentRole)
        return int(columns[std::size_t(section)].alignment | Qt::AlignVCenter);
    return {};
}

} // namespace

QVariant FullRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    return RowData(m_rows[std::size_t(index.row())], m_columns, index.column(), role);
}

QVariant FullRowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ColumnHeader(m_columns, section, orientation, role);
}

// ---- rows kept elsewhere ----

FullRowProxyModel::FullRowProxyModel(RowMaker maker, QObject* parent)
    : QIdentityProxyModel(parent), m_maker(std::move(maker)) {}

void FullRowProxyModel::SetColumns(const std::vector<ListColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void FullRowProxyModel::setSourceModel(QAbstractItemModel* source) {
    // The previous source's connection is dropped first, so a replaced source no longer signals
    // this proxy.
    disconnect(m_wholeRows);
    QIdentityProxyModel::setSourceModel(source);
    if (!source)
        return;
    // A source column may feed any list column, so a changed source cell
    // changes the whole list row.
    m_wholeRows = connect(source, &QAbstractItemModel::dataChanged, this,
                          [this](const QModelIndex& top, const QModelIndex& bottom) {
                              // The changed rows are widened to every list column, whichever
                              // source columns changed.
                              if (columnCount() > 0 && top.isValid() && bottom.isValid())
                                  emit dataChanged(index(top.row(), 0),
                                                   index(bottom.row(), columnCount() - 1));
                          });
}

ListRow FullRowProxyModel::Row(int row) const {
    if (!sourceModel() || row < 0 || row >= rowCount())
        return {};
    // Each call builds the row anew through the maker, so every data() request for any cell and
    // role calls the maker once.
    return m_maker(mapToSource(index(row, 0)));
}

void FullRowProxyModel::RowsChanged() {
    // Rows built by the maker can change without the source signalling; this reports every cell
    // changed so the view repaints them all.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int FullRowProxyModel::columnCount(const QModelIndex& parent) const {
    // The column count comes from the list columns, not from the source model.
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FullRowProxyModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return RowData(Row(index.row()), m_columns, index.column(), role);
}

QVariant FullRowProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ColumnHeader(m_columns, section, orientation, role);
}

// ---- delegate ----

// Each cell of a row is drawn by the list itself.
class FullRowDelegate : public QStyledItemDelegate {
public:
    explicit FullRowDelegate(CFullRowListCtrl* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // All drawing is the view's; the delegate only forwards.
        m_view->DrawItem(p, option, index);
    }

    // Wide enough for the label to be drawn whole, so that fitting a column
    // to its contents never cuts a text short.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return size;
        const int label =
            QFontMetrics(option.font).horizontalAdvance(text) + LabelMargin(index.column());
        // For a column other than 0 the spare width is 0, so a text 80 pixels wide needs 80 + 12 =
        // 92 pixels.
        size.setWidth(std::max(size.width(), label + m_view->LabelSpareWidth(index.column())));
        return size;
    }

    // What a label keeps free of text beside it.
    static int LabelMargin(int column) { return column == 0 ? 4 : 12; }

private:
    CFullRowListCtrl* m_view;
};

// ---- row drawing ----

void CFullRowListCtrl::DrawItem(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const bool highlighted = Highlighted(option, index);
    const bool enabled = isEnabled();
    QRect cell = option.rect;
    p->save();
    if (index.column() == 0) {
        const int x = LabelLeft(cell);
        const int state = index.data(FullRowListModel::StateImageRole).toInt();
        // The images stand on the list's own background: the highlight
        // starts at the text, whatever the view painted under the row.
        PaintListBackground(p, QRect(cell.left(), cell.top(), x - cell.left(), cell.height()));
        int at = cell.left();
        if (!m_stateImages.empty()) {
            // State values are 1-based: 0 draws no state image and 1 draws the first; the state
            // image's width is reserved whatever the value.
            if (state > 0 && state <= m_stateImages.size())
                p->drawPixmap(at, cell.top(), m_stateImages[state - 1]);
            at += m_stateImages.front().width();
        }
        if (!m_images.empty()) {
            const int image = index.data(FullRowListModel::ImageRole).toInt();
            // Images are treated as square: the first image's height also serves as its width
            // here, in LabelLeft and in RowRect.
            const int size = m_images.front().height();
            if (image >= 0 && image < m_images.size())
                p->drawPixmap(at, cell.top() + (cell.height() - size) / 2, m_images[image]);
        }
        cell.setLeft(x);
    }
    // A highlighted cell of a disabled list gets no fill at all.
    if (highlighted) {
        if (enabled)
            p->fillRect(cell, palette().color(QPalette::Active, QPalette::Highlight));
    } else if (!HasBkBitmap() && enabled) {
        // Without a background bitmap a plain cell takes the text background colour; with one the
        // cell is left unfilled, so the bitmap tiled in paintEvent shows through.
        p->fillRect(cell, m_textBkColour);
    }
    // The row is one drawing: a text that does not fit its column runs on
    // unclipped over the next one, which this cell's fill has just covered.
    if (index.column() > 0) {
        // The previous column's text is drawn again, clipped to this cell, so the overflow that
        // this cell's fill just covered reappears on top of it.
        const QModelIndex before = index.siblingAtColumn(index.column() - 1);
        QStyleOptionViewItem previous = option;
        previous.rect = visualRect(before);
        p->setClipRect(option.rect);
        DrawCellText(p, previous, before);
        p->setClipping(false);
    }
    DrawCellText(p, option, index);
    p->restore();
}

bool CFullRowListCtrl::Highlighted(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    // Selection shows as a highlight only while the list has focus; without full-row select only
    // column 0 is highlighted.
    return selected && hasFocus() && (m_fullRow || index.column() == 0);
}

int CFullRowListCtrl::LabelLeft(const QRect& cell) const {
    int x = cell.left();
    if (!m_stateImages.empty())
        x += m_stateImages.front().width();
    if (!m_images.empty())
        x += m_images.front().height();
    return x;
}

// The cell's text, shortened to its column and drawn without clipping.
void CFullRowListCtrl::DrawCellText(QPainter* p, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const QString full = index.data(Qt::DisplayRole).toString();
    if (full.isEmpty())
        return;
    const bool first = index.column() == 0;
    QRect label = option.rect;
    if (first) {
        label.setLeft(LabelLeft(label));
        // The label ends a state image's width before its column does.
        label.setRight(label.right() - StateImageWidth());
    }
    QColor text = m_textColour;
    if (!isEnabled())
        text = palette().color(QPalette::Disabled, QPalette::Text);
    else if (Highlighted(option, index))
        text = palette().color(QPalette::Active, QPalette::HighlightedText);
    // Column 0 text sits 2 pixels in from each side, other columns 6.
    const int inset = first ? 2 : 6;
    const QFontMetrics fm(option.font);
    const QString shown =
        FitTextWithEllipsis(fm, full, label.width(), FullRowDelegate::LabelMargin(index.column()));
    Qt::Alignment align = Qt::AlignLeft;
    // A shortened text always starts at the left; only a text shown whole follows its column's
    // right or centred alignment, and column 0 is always left-aligned.
    if (!first && shown == full) {
        const Qt::Alignment column = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        if (column & Qt::AlignRight)
            align = Qt::AlignRight;
        else if (column & Qt::AlignHCenter)
            align = Qt::AlignHCenter;
    }
    p->setFont(option.font);
    p->setPen(text);
    p->drawText(label.adjusted(inset, 0, -inset, 0),
                int(align | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip, shown);
}

int CFullRowListCtrl::LabelSpareWidth(int column) const {
    if (column != 0)
        return 0;
    // DrawCellText narrows column 0 on both sides, so its spare width counts the state-image width
    // twice plus the image size.
    int width = StateImageWidth() * 2;
    if (!m_images.empty())
        width += m_images.front().height();
    return width;
}

QString CFullRowListCtrl::DrawnText(int row, int column) const {
    const QString text = model()->index(row, column).data(Qt::DisplayRole).toString();
    // Gives the text as DrawCellText would shorten it at the column's current width.
    return FitTextWithEllipsis(QFontMetrics(font()), text,
                               columnWidth(column) - LabelSpareWidth(column),
                               FullRowDelegate::LabelMargin(column));
}

// ---- view ----

CFullRowListCtrl::CFullRowListCtrl(QWidget* parent, Kind kind)
    : QTableView(parent), m_model(new FullRowListModel(this)), m_kind(kind) {
    setModel(m_model);
    // Sets row selection, the FullRowDelegate and full-row mode before the rest of the setup.
    PreCreateWindow();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Fixed row heights keep a list of many thousands of rows cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are the font height plus 3, never under 17 pixels.
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 3, 17));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_textColour = palette().color(QPalette::Active, QPalette::Text);
    m_textBkColour = palette().color(QPalette::Active, QPalette::Base);
    m_bkColour = m_textBkColour;
    // After a reset the stored column widths are applied to the header again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &CFullRowListCtrl::ApplyColumns);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column) { OnNotify(column); });
}

void CFullRowListCtrl::PreCreateWindow() {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new FullRowDelegate(this));
    m_fullRow = true;
}

void CFullRowListCtrl::OnNotify(int) {
    QWidget* vp = viewport();
    const int rows = model()->rowCount();
    // The empty part of the viewport below the last row is repainted.
    const int bottom = rows > 0 ? RowRect(rows - 1).bottom() + 1 : 0;
    if (bottom < vp->height())
        vp->update(QRect(0, bottom, vp->width(), vp->height() - bottom));
    if (HasBkBitmap()) {
        // With a background bitmap, the viewport from the cursor's x to its right edge is
        // repainted as well, since cells there move over the tiled bitmap.
        const int x = std::max(0, vp->mapFromGlobal(QCursor::pos()).x());
        vp->update(QRect(x, 0, vp->width() - x, vp->height()));
    }
}

void CFullRowListCtrl::InvalidateSelection() {
    QWidget* vp = viewport();
    QRegion rows;
    // The focused row's frame reaches the right edge of the list.
    if (const QModelIndex current = currentIndex(); current.isValid())
        rows += RowRect(current.row()).adjusted(0, 0, vp->width(), 0) & vp->rect();
    for (const QModelIndex& selected : selectionModel()->selectedRows())
        rows += RowRect(selected.row());
    vp->update(rows);
}

void CFullRowListCtrl::ShowRows(FullRowProxyModel* rows) {
    // setModel installs a new selection model; the old one is deleted later only if it was
    // replaced.
    QItemSelectionModel* old = selectionModel();
    m_rows = rows;
    setModel(rows ? static_cast<QAbstractItemModel*>(rows) : m_model);
    if (old != selectionModel())
        old->deleteLater();
    if (rows) {
        // Before a reset the selected row's data is saved; after it, the first row with equal data
        // is selected again, so the selection follows the item rather than its position. The
        // m_rows checks ignore signals from a proxy no longer shown.
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this, rows] {
            m_selectedData.reset();
            if (const int row = GetCurSel(); row >= 0 && m_rows == rows)
                m_selectedData = rows->Row(row).data;
        });
        connect(rows, &QAbstractItemModel::modelReset, this, [this, rows] {
            ApplyColumns();
            if (!m_selectedData || m_rows != rows)
                return;
            for (int row = 0; row < rows->rowCount(); ++row)
                if (rows->Row(row).data == *m_selectedData) {
                    SetCurSel(row);
                    break;
                }
            m_selectedData.reset();
        });
    }
    ApplyColumns();
}

const std::vector<ListColumn>& CFullRowListCtrl::Columns() const {
    return m_rows ? m_rows->Columns() : m_model->Columns();
}

void CFullRowListCtrl::ApplyColumns() {
    const auto& columns = Columns();
    // Only the first columns.size() sections are sized; any further header sections keep their
    // widths.
    for (std::size_t i = 0; i < columns.size(); ++i)
        horizontalHeader()->resizeSection(int(i), columns[i].width);
}

bool CFullRowListCtrl::SetFullRowSelect(bool on) {
    // Returns whether the mode changed; the viewport repaints only then.
    const bool changed = m_fullRow != on;
    m_fullRow = on;
    if (changed)
        viewport()->update();
    return changed;
}

void CFullRowListCtrl::SetColumnLines(bool on) {
    m_columnLines = on;
    viewport()->update();
}

void CFullRowListCtrl::SetFocusFrame(bool on) {
    m_focusFrame = on;
    viewport()->update();
}

void CFullRowListCtrl::SetSelFrameWhenInactive(bool on) {
    m_selFrameInactive = on;
    viewport()->update();
}

int CFullRowListCtrl::GetCurSel() const {
    const QModelIndex current = currentIndex();
    // A current index whose row is not selected counts as no selection and gives -1.
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

bool CFullRowListCtrl::IsOnItem(const QPoint& globalPos) const {
    const QPoint at = viewport()->mapFromGlobal(globalPos);
    return viewport()->rect().contains(at) && indexAt(at).isValid();
}

void CFullRowListCtrl::SetCurSel(int n) {
    if (n >= 0 && n < model()->rowCount()) {
        selectionModel()->setCurrentIndex(
            model()->index(n, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clearSelection();
        // NoUpdate clears the current index without touching the selection just cleared.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
}

int CFullRowListCtrl::GetItemImage(int row) const {
    if (row < 0 || row >= model()->rowCount())
        return -1;
    return model()->index(row, 0).data(FullRowListModel::ImageRole).toInt();
}

void CFullRowListCtrl::SetImageList(const res::CImageList& images) {
    m_images = images.Images();
    viewport()->update();
}

void CFullRowListCtrl::SetStateImageList(const res::CImageList& images) {
    m_stateImages = images.Images();
    viewport()->update();
}

bool CFullRowListCtrl::SetBkBitmap(const QImage& image) {
    // A null image clears the background bitmap; this always reports success.
    m_background =
        image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    viewport()->update();
    return true;
}

bool CFullRowListCtrl::LoadBkBitmap(int bitmapId) {
    // Id 0 clears the bitmap. The old bitmap is dropped before loading, so an id that fails to
    // load also leaves the list without one and returns false.
    if (bitmapId == 0)
        return SetBkBitmap({});
    m_background = QImage();
    const QPixmap bitmap = res::ResourceModule::Bitmap(bitmapId, true);
    if (bitmap.isNull())
        return false;
    return SetBkBitmap(bitmap.toImage());
}

void CFullRowListCtrl::SetTextColor(QColor c) {
    m_textColour = c;
    viewport()->update();
}

void CFullRowListCtrl::SetTextBkColor(QColor c) {
    m_textBkColour = c;
    viewport()->update();
}

void CFullRowListCtrl::SetBkColor(QColor c) {
    m_bkColour = c;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, c);
    viewport()->setPalette(pal);
    // Both the viewport and the list get Base set to the colour.
    setPalette(pal);
    viewport()->update();
}

bool CFullRowListCtrl::event(QEvent* e) {
    // Each kind of list answers its own event type. Kinds 1 and 4 load a bitmap by id, kind 2 sets
    // the event's image, and any other kind reports 0; the event is accepted and consumed in every
    // case.
    const QEvent::Type mine =
        m_kind == Kind::Control ? BackgroundBitmapEvent::kList : BackgroundBitmapEvent::kListWindow;
    if (e->type() == mine) {
        auto* bk = static_cast<BackgroundBitmapEvent*>(e);
        switch (bk->kind) {
        case 1:
        case 4:
            bk->result = LoadBkBitmap(bk->bitmapId) ? 1 : 0;
            if (!bk->result)
                viewport()->update();
            break;
        case 2:
            bk->result = SetBkBitmap(bk->image) ? 1 : 0;
            break;
        default:
            bk->result = 0;
            break;
        }
        e->accept();
        return true;
    }
    return QTableView::event(e);
}

QRect CFullRowListCtrl::RowRect(int row) const {
    const int top = rowViewportPosition(row);
    int left = columnViewportPosition(0);
    // The row rectangle starts after the image columns, so focus frames and repaints skip them,
    // and ends at the last column's right edge, or at the viewport width when there are no
    // columns.
    left += m_images.empty() ? 0 : m_images.front().height();
    left += m_stateImages.empty() ? 0 : m_stateImages.front().width();
    const int last = model()->columnCount() - 1;
    const int right =
        last >= 0 ? columnViewportPosition(last) + columnWidth(last) : viewport()->width();
    return QRect(QPoint(left, top), QPoint(right - 1, top + rowHeight(row) - 1));
}

void CFullRowListCtrl::PaintListBackground(QPainter* p, const QRect& area) const {
    if (area.isEmpty())
        return;
    if (m_background.isNull()) {
        p->fillRect(area, m_bkColour);
        return;
    }
    // Under rows the tile grid starts 2 pixels above the first row, so it
    // scrolls with them; an empty list is tiled from its top-left corner.
    const bool rows = model()->rowCount() > 0;
    // x0 is 0 for an empty list; otherwise column 0's position when it is scrolled off to the
    // left, else the negative scroll offset.
    const int x0 = !rows                           ? 0
                   : columnViewportPosition(0) < 0 ? columnViewportPosition(0)
                                                   : -horizontalOffset();
    const int y0 = rows ? rowViewportPosition(0) - 2 : 0;
    const int w = m_background.width(), h = m_background.height();
    // A double modulo keeps the offset non-negative: area left 5, x0 -30 and tile width 64 give
    // (35 % 64 + 64) % 64 = 35.
    const QPoint offset(((area.left() - x0) % w + w) % w, ((area.top() - y0) % h + h) % h);
    p->drawTiledPixmap(area, QPixmap::fromImage(m_background), offset);
}

void CFullRowListCtrl::paintEvent(QPaintEvent* e) {
    QWidget* vp = viewport();
    // The bitmap is painted first, under everything the table draws.
    if (!m_background.isNull()) {
        QPainter p(vp);
        PaintListBackground(&p, vp->rect());
    }
    QTableView::paintEvent(e);

    QPainter p(vp);
    // Focus frames over the whole row.
    QPen dotted(m_textColour, 1, Qt::DotLine);
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    const int first = rowAt(0), last = rowAt(vp->height() - 1);
    // rowAt gives -1 below the last row, so the loop then runs to the last row.
    const int end = last < 0 ? model()->rowCount() - 1 : last;
    if (first >= 0) {
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        for (int row = first; row <= end; ++row) {
            const bool focused = row == current && hasFocus() && m_focusFrame;
            const bool inactive =
                !hasFocus() && m_selFrameInactive && selectionModel()->isRowSelected(row, {});
            if (!focused && !inactive)
                continue;
            QRect frame = RowRect(row);
            if (!m_fullRow)
                frame.setRight(columnViewportPosition(0) + columnWidth(0) - 1);
            // A stroked rectangle reaches one pixel past its right and bottom
            // edges; the frame stays inside the row, which is all that is
            // drawn again when the row changes.
            p.drawRect(frame.adjusted(0, 0, -1, -1));
        }
    }
    // The column lines go over everything the rows drew.
    if (m_columnLines) {
        p.setPen(QColor::fromRgb(kColumnLineColour));
        // Lines start 2 pixels down in the Control kind and at the top otherwise.
        const int top = m_kind == Kind::Control ? 2 : 0;
        int x = -horizontalOffset();
        for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
            // Columns are walked in visual order, so lines follow moved sections; each line is
            // drawn on the last pixel of its column.
            x += columnWidth(horizontalHeader()->logicalIndex(visual));
            if (x >= vp->width())
                break;
            p.drawLine(x - 1, top, x - 1, vp->height() - 1);
        }
    }
}

void CFullRowListCtrl::mousePressEvent(QMouseEvent* e) {
    // A press (either button) where no item is, below the rows or right of
    // the last column on a row's line, leaves no row chosen, so a right-click
    // menu that follows acts on no row.
    if (!indexAt(e->position().toPoint()).isValid() && selectionModel())
        SetCurSel(-1);
    QTableView::mousePressEvent(e);
}

void CFullRowListCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The focus frame spans the row, so both rows are drawn again whole,
    // not only the cells that became or stopped being current.
    QRegion rows;
    for (const QModelIndex& index : {previous, current})
        if (index.isValid() && index.row() < model()->rowCount())
            rows += RowRect(index.row());
    viewport()->update(rows);
}

void CFullRowListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // With m_bkBitmapPicker set, a double-click holding Shift, Ctrl and Alt together opens the
    // background bitmap chooser instead of acting as a normal double-click.
    if (m_bkBitmapPicker && (e->modifiers() & all) == all) {
        ChooseBkBitmapFromFile();
        e->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
    // Emits -1 when the double-click is not on a row.
    emit rowDoubleClicked(indexAt(e->position().toPoint()).row());
}

void CFullRowListCtrl::ChooseBkBitmapFromFile() {
    // A set m_chooser replaces the file dialog.
    const QString file =
        m_chooser ? m_chooser(this)
                  : QFileDialog::getOpenFileName(this, {}, {},
                                                 res::ResourceModule::Text(ids::kBitmapFilter));
    // A cancelled choice clears the background bitmap.
    if (file.isEmpty()) {
        SetBkBitmap({});
        return;
    }
    // Only a bitmap file loads; other pictures change nothing.
    QImage image(file, "BMP");
    if (!image.isNull())
        SetBkBitmap(image);
}

void CFullRowListCtrl::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // Highlight depends on focus, so in full-row mode the selected and focused rows are repainted
    // when focus arrives or leaves.
    if (m_fullRow)
        InvalidateSelection();
}

void CFullRowListCtrl::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    if (m_fullRow)
        InvalidateSelection();
}

} // namespace bv::tk
