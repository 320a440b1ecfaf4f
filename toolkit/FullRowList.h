#pragma once
// The full-row list: every list of the management window (dialog lists, the
// docked panes' lists and the log and black-list windows) is a
// CFullRowListCtrl showing a FullRowListModel.
//
// What the user sees: the highlight and the focus frame cover the whole row;
// a cell text that does not fit its column is shortened with "..." by pixel
// width (and then drawn left-aligned; only texts that fit keep the column's
// alignment); light grey (192,192,192) lines at the column borders; an
// optional background bitmap tiled under the rows that scrolls with them.
// The skin plug-in sets that bitmap by sending a BackgroundBitmapEvent
// (type 0x83F1 to a list in a dialog or pane, 0x83F0 to a list window); in
// the monitoring windows a double-click with Shift, Ctrl and Alt held lets
// the user pick a bitmap file.
//
// The model keeps rows of cell texts with an image index and a 64-bit item
// value; with a row cap (monitoring windows keep 150) the oldest rows go first.
// A list can show rows kept elsewhere instead: a FullRowProxyModel over the
// model that keeps them.
#include <QAbstractTableModel>
#include <QEvent>
#include <QFontMetrics>
#include <QIdentityProxyModel>
#include <QImage>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "resources/module/ResourceModule.h"

namespace bv::tk {

// Shortens `text` so that its width plus `margin` fits `width` pixels: the
// longest prefix that fits with "..." appended, at least its first character.
// A text that fits (or is empty) comes back unchanged.
QString FitTextWithEllipsis(const QFontMetrics& fm, const QString& text, int width, int margin);

struct ListColumn {
    QString title;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct ListRow {
    QStringList cells;
    int image = -1;     // index into the view's small image list, -1 none
    int stateImage = 0; // 1-based index into the state image list, 0 none
    quint64 data = 0;   // the owner's value (a session id, a line kind)
};

class FullRowListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's: the row's image index, state image and item value.
    enum Role { ImageRole = Qt::UserRole + 1, StateImageRole, ItemDataRole };
    static constexpr int kMaxCellChars = 259;

    explicit FullRowListModel(QObject* parent = nullptr);

    void SetColumns(const std::vector<ListColumn>& columns);
    const std::vector<ListColumn>& Columns() const { return m_columns; }
    // 0 = no cap; otherwise appending beyond the cap removes the oldest rows.
    void SetRowCap(int cap);

    int AppendRow(ListRow row);
    // Appends many rows with one notification (a log window catching up).
    void AppendRows(std::vector<ListRow> rows);
    bool RemoveRow(int position);
    void SetCell(int row, int column, const QString& text);
    void SetRow(int row, ListRow value);
    const ListRow& Row(int row) const { return m_rows[std::size_t(row)]; }
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void DropOverCap();
    std::vector<ListColumn> m_columns;
    std::deque<ListRow> m_rows;
    int m_cap = 0;
};

// Rows kept by another model, shown in a full-row list: the owner builds the
// list's row (cells, image, item value) from each row of the source. The
// proxy has no more columns than its source; every change of a source row
// repaints the whole list row.
class FullRowProxyModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using RowMaker = std::function<ListRow(const QModelIndex& source)>;

    explicit FullRowProxyModel(RowMaker maker, QObject* parent = nullptr);

    void SetColumns(const std::vector<ListColumn>& columns);
    const std::vector<ListColumn>& Columns() const { return m_columns; }
    // The list row shown at `row`, built afresh from its source row.
    ListRow Row(int row) const;
    // What the row maker gives has changed for every row (the owner's own
    // state it reads, not the source's rows).
    void RowsChanged();

    void setSourceModel(QAbstractItemModel* source) override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    RowMaker m_maker;
    std::vector<ListColumn> m_columns;
    QMetaObject::Connection m_wholeRows;
};

// The background messages of the skin plug-in. kind 1 or 4: the built-in
// bitmap `bitmapId` (0 removes the background); kind 2: `image` (a null image
// removes it). Other kinds change nothing. `result` answers 1 or 0.
class BackgroundBitmapEvent : public QEvent {
public:
    static constexpr QEvent::Type kListWindow = QEvent::Type(0x83F0);
    static constexpr QEvent::Type kList = QEvent::Type(0x83F1);
    BackgroundBitmapEvent(QEvent::Type type, int kind, int bitmapId, QImage image = {})
        : QEvent(type), kind(kind), bitmapId(bitmapId), image(std::move(image)) {}
    int kind;
    int bitmapId;
    QImage image;
    int result = 0;
};

class CFullRowListCtrl : public QTableView {
    Q_OBJECT
public:
    // A list in a dialog or pane answers 0x83F1 and starts its column lines 2
    // pixels below the header; a list window answers 0x83F0 and starts them
    // at the header.
    enum class Kind { Control, Window };
    static constexpr QRgb kColumnLineColour = 0xFFC0C0C0;

    explicit CFullRowListCtrl(QWidget* parent = nullptr, Kind kind = Kind::Control);

    FullRowListModel* ListModel() const { return m_model; }
    // Shows `rows` in place of the list's own rows; the list does not own it.
    // The selected row stays selected, by its item value, when `rows` are
    // reset.
    void ShowRows(FullRowProxyModel* rows);
    FullRowProxyModel* Rows() const { return m_rows; }
    // The columns of the rows shown.
    const std::vector<ListColumn>& Columns() const;
    // Applies the model's column titles, widths and alignments to the header.
    void ApplyColumns();

    // Off, the list is drawn as the desktop draws one: the highlight and the
    // focus frame cover the first column only. True when the flag changed.
    bool SetFullRowSelect(bool on);
    bool FullRowSelect() const { return m_fullRow; }
    // The width of one state image, 0 without state images.
    int StateImageWidth() const {
        return m_stateImages.empty() ? 0 : m_stateImages.front().width();
    }
    // The text a cell draws at its column's present width: the whole text,
    // or its start and "..." when the column is too narrow.
    QString DrawnText(int row, int column) const;
    void SetColumnLines(bool on);
    void SetFocusFrame(bool on);
    void SetSelFrameWhenInactive(bool on);

    // The first row that is both selected and current, or -1.
    int GetCurSel() const;
    // Whether the screen point lies on a row's cells: not beside or below the
    // rows, not on the header, not outside the list.
    bool IsOnItem(const QPoint& globalPos) const;
    // Selects and makes current row n only; any other n clears the selection.
    void SetCurSel(int n);
    int GetItemImage(int row) const;

    // The rows' small images (16 x 16) and state images, drawn see-through.
    void SetImageList(const res::CImageList& images);
    void SetStateImageList(const res::CImageList& images);

    // The background: SetBkBitmap(null image) removes it; LoadBkBitmap takes
    // the program's own bitmap resource (not the language pack's), and with
    // no bitmap (0) removes the background and succeeds.
    bool SetBkBitmap(const QImage& image);
    bool LoadBkBitmap(int bitmapId);
    bool HasBkBitmap() const { return !m_background.isNull(); }

    void SetTextColor(QColor c);
    void SetTextBkColor(QColor c);
    void SetBkColor(QColor c);
    QColor TextColor() const { return m_textColour; }
    QColor TextBkColor() const { return m_textBkColour; }
    QColor BkColor() const { return m_bkColour; }

    // Off by default: a double-click with Shift, Ctrl and Alt held lets the
    // user pick the background from a bitmap file instead of its usual action
    // (the monitoring windows' lists).
    void SetBkBitmapPicker(bool on) { m_bkBitmapPicker = on; }
    bool BkBitmapPicker() const { return m_bkBitmapPicker; }
    // The background picker gesture asks this for a file (empty = cancelled);
    // by default a file dialog for "Bitmap Files (*.bmp)".
    void SetBitmapFileChooser(std::function<QString(QWidget*)> chooser) {
        m_chooser = std::move(chooser);
    }

signals:
    // A double-click on a row without the picker gesture (row -1 below rows).
    void rowDoubleClicked(int row);

protected:
    // Draws one cell of a row: the row's fill, its images in the first
    // column, and its text shortened to its column.
    virtual void DrawItem(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const;
    // Sets the list up as a report of full rows: whole-row selection,
    // owner-drawn rows, and the full-row flag on.
    virtual void PreCreateWindow();
    // A column of the header is changing width: the area below the rows, and
    // with a background bitmap the area right of the mouse, is drawn again.
    virtual void OnNotify(int column);
    // Repaints the focused row and the selected rows at once (the focus
    // moved, which changes their highlight and frames).
    void InvalidateSelection();
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class FullRowDelegate;
    // The part of a column's width that its label cannot use: the first
    // column's images before it and a state image's width after it.
    int LabelSpareWidth(int column) const;
    void ChooseBkBitmapFromFile();
    // Without full-row drawing only the first column's label is highlighted.
    bool Highlighted(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Where the first column's label starts, after the state image and icon.
    int LabelLeft(const QRect& cell) const;
    void DrawCellText(QPainter* p, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    QRect RowRect(int row) const;
    // The list's background (its colour, or the tiled bitmap) in `area`.
    void PaintListBackground(QPainter* p, const QRect& area) const;

    FullRowListModel* m_model;
    FullRowProxyModel* m_rows = nullptr;
    // The item value of the row selected when the rows were being reset.
    std::optional<quint64> m_selectedData;
    Kind m_kind;
    bool m_fullRow = false;
    bool m_columnLines = false;
    bool m_focusFrame = true;
    bool m_selFrameInactive = false;
    QImage m_background;
    QList<QPixmap> m_images;
    QList<QPixmap> m_stateImages;
    QColor m_textColour, m_textBkColour, m_bkColour;
    std::function<QString(QWidget*)> m_chooser;
    bool m_bkBitmapPicker = false;
};

// The list as a window of its own (the log and black-list windows): it answers
// 0x83F0 and draws its column lines from the header down.
class CListViewEx : public CFullRowListCtrl {
    Q_OBJECT
public:
    explicit CListViewEx(QWidget* parent = nullptr) : CFullRowListCtrl(parent, Kind::Window) {}
};

} // namespace bv::tk
