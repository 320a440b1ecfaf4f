// Shows every toolkit control in one window; with --screenshot FILE it draws
// the window (with two open menus beside it) to FILE and exits.
#include <QApplication>
#include <QTest>
#include <cstring>

#include "Gallery.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bv::tktest::Gallery gallery;
    gallery.show();
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
        if (!QTest::qWaitForWindowExposed(&gallery))
            return 1;
        return gallery.Compose().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    return app.exec();
}
