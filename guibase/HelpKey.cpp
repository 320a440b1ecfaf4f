#include "guibase/HelpKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "guibase/HelpContext.h"

namespace bv {

namespace {

class CHelpKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An F1 that a shortcut took never arrives as a key press: what
        // arrives is one that no window's help command could take.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                if (!key->isAutoRepeat())
                    ShowHelp(HelpContext());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The application owns it.
QPointer<CHelpKey> g_helpKey;

} // namespace

void InstallHelpKey() {
    if (!qApp || g_helpKey)
        return;
    g_helpKey = new CHelpKey(qApp);
    qApp->installEventFilter(g_helpKey);
}

} // namespace bv
