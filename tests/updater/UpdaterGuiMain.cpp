// GoogleTest main for the updater's dialogs: offscreen windows, and the
// settings of NORVASK/Kestrin in a private folder for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TempDir.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
