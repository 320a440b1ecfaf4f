#pragma once
// A window showing every control of the toolkit at once, for looking at them
// together (the toolkit_gallery program and the gallery screenshot).
#include <QImage>
#include <QMainWindow>
#include <memory>
#include <vector>

namespace bv::tk {
class CommandRegistry;
}

namespace bv::tktest {

class Gallery : public QMainWindow {
public:
    Gallery();
    ~Gallery() override;
    // The window with the tray menu (owner-drawn, with its banner) and an
    // open main-menu popup drawn beside it.
    QImage Compose();

private:
    std::unique_ptr<bv::tk::CommandRegistry> m_registry;
    // The dialogs the dock bars carry; the window keeps them, not the bars.
    std::vector<std::unique_ptr<QWidget>> m_hosted;
};

} // namespace bv::tktest
