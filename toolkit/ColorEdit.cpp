#include "toolkit/ColorEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include "resources/module/ResourceModule.h"
#include "toolkit/ColorLabel.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv::tk {

CColorEditEx::CColorEditEx(QWidget* parent)
    : QLineEdit(parent), m_bk(palette().color(QPalette::Base)),
      m_text(palette().color(QPalette::Text)) {
    CreateBkBrush();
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
    const QFont font = other.m_ownFont ? other.font() : LogFont(-8, 0, "MS Sans Serif");
    SetLogFont(&font);
}

void CColorEditEx::contextMenuEvent(QContextMenuEvent* e) {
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

void CColorEditEx::keyPressEvent(QKeyEvent* e) {
    if (m_allowed) {
        for (QChar c : e->text())
            if (c.isPrint() && !m_allowed(c)) {
                QApplication::beep();
                e->accept();
                return;
            }
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace bv::tk
