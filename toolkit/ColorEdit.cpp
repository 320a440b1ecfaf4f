/*
 * Implements the coloured edit. The colours live in m_bk and m_text and reach the widget through
 * its palette in Apply; fonts go through setFont, and an optional character check filters key
 * presses. In multi-line form a QPlainTextEdit child covers the whole edit and takes focus for it.
 * This edit's event filter watches that child, so the same key check and right-click menu reach
 * it. WindowText and SetWindowText pick whichever widget holds the text, and both forms report
 * changes through windowTextChanged.
 */
#include "toolkit/ColorEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QResizeEvent>

#include "resources/module/ResourceModule.h"
#include "toolkit/ColorLabel.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv::tk {

// Starts from the palette's current base and text colours, so the edit looks plain until a Set
// call changes them.
CColorEditEx::CColorEditEx(QWidget* parent)
    : QLineEdit(parent), m_bk(palette().color(QPalette::Base)),
      m_text(palette().color(QPalette::Text)) {
    CreateBkBrush();
    connect(this, &QLineEdit::textChanged, this, [this] { emit windowTextChanged(); });
}

CColorEditEx::CColorEditEx(EStyle style, QWidget* parent) : CColorEditEx(parent) {
    if (style != EStyle::MultiLine)
        return;
    // The inner editor sets neither palette nor font, so it shows the
    // edit's own; the edit's one line stays empty and out of sight.
    m_lines = new QPlainTextEdit(this);
    // The child has to follow the edit's size, and resizeEvent repeats this.
    m_lines->setGeometry(rect());
    m_lines->installEventFilter(this);
    // Mouse-driven events such as the context menu arrive at the viewport, so it is watched as
    // well as the editor.
    m_lines->viewport()->installEventFilter(this);
    // Focus given to the edit passes to the inner editor, so typing lands in the lines.
    setFocusProxy(m_lines);
    connect(m_lines, &QPlainTextEdit::textChanged, this, [this] { emit windowTextChanged(); });
}

QString CColorEditEx::WindowText() const {
    return m_lines ? m_lines->toPlainText() : text();
}

void CColorEditEx::SetWindowText(const QString& text) {
    if (m_lines)
        m_lines->setPlainText(text);
    else
        setText(text);
}

QSize CColorEditEx::sizeHint() const {
    return m_lines ? m_lines->sizeHint() : QLineEdit::sizeHint();
}

QSize CColorEditEx::minimumSizeHint() const {
    return m_lines ? m_lines->minimumSizeHint() : QLineEdit::minimumSizeHint();
}

void CColorEditEx::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    if (m_lines)
        m_lines->setGeometry(rect());
}

bool CColorEditEx::eventFilter(QObject* watched, QEvent* e) {
    // A refused key is swallowed here before the inner editor sees it.
    if (m_lines && e->type() == QEvent::KeyPress && watched == m_lines &&
        Refuses(static_cast<QKeyEvent*>(e)))
        return true;
    // With menu id 0 the event falls through, and the inner editor shows its own standard menu.
    if (m_lines && e->type() == QEvent::ContextMenu && m_menuId) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(e);
        contextMenuEvent(menuEvent);
        return true;
    }
    return QLineEdit::eventFilter(watched, e);
}

void CColorEditEx::Apply() {
    QPalette pal = palette();
    pal.setBrush(QPalette::Base, m_bkBrush);
    pal.setColor(QPalette::Text, m_text);
    setPalette(pal);
    update();
}

void CColorEditEx::CreateBkBrush() {
    m_bkBrush = QBrush(m_bk);
}

QColor CColorEditEx::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    CreateBkBrush();
    Apply();
    return old;
}

QColor CColorEditEx::SetTextColor(QColor c) {
    const QColor old = m_text;
    m_text = c;
    Apply();
    return old;
}

void CColorEditEx::SetLogFont(const QFont* font) {
    if (!font)
        return;
    setFont(*font);
    m_ownFont = true;
}

void CColorEditEx::SetLogFont(int height, int pitchAndFamily, const QString& face) {
    const QFont font = LogFont(height, pitchAndFamily, face);
    SetLogFont(&font);
}

void CColorEditEx::CopyFrom(const CColorEditEx& other) {
    m_bk = other.m_bk;
    m_text = other.m_text;
    CreateBkBrush();
    Apply();
    // If the other edit never got its own font, this one takes a fixed 8-pixel default rather than
    // the inherited font. Either way, SetLogFont then marks this edit as having its own font.
    const QFont font = other.m_ownFont ? other.font() : LogFont(-8, 0, "MS Sans Serif");
    SetLogFont(&font);
}

void CColorEditEx::contextMenuEvent(QContextMenuEvent* e) {
    // Falls back to the standard menu when the id is 0, the resource is missing, or it has no
    // first popup.
    const auto menu = m_menuId ? res::ResourceModule::Menu(m_menuId) : nullptr;
    const res::MenuEntry* popup = menu ? menu->Popup(0) : nullptr;
    if (!popup) {
        QLineEdit::contextMenuEvent(e);
        return;
    }
    auto* shown = NewContextMenu(this);
    for (const res::MenuEntry& entry : popup->children)
        if (QAction* action = AddTemplateEntry(shown, entry, 136)) {
            const int id = entry.id;
            connect(action, &QAction::triggered, this, [this, id] { emit menuCommand(id); });
        }
    TrackPopupMenu(shown, e->globalPos());
}

bool CColorEditEx::Refuses(const QKeyEvent* e) const {
    // With no check set, every key passes.
    if (!m_allowed)
        return false;
    for (QChar c : e->text())
        if (c.isPrint() && !m_allowed(c)) {
            QApplication::beep();
            return true;
        }
    return false;
}

void CColorEditEx::keyPressEvent(QKeyEvent* e) {
    if (Refuses(e)) {
        // Accepting without passing the event on keeps the character out of the line.
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace bv::tk
