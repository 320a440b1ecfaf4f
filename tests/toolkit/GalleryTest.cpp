/*
 * Shows the gallery, saves its composed image under the artifact directory, and checks that the
 * image is wider than the window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "Gallery.h"

TEST(Gallery, Screenshot) {
    bv::tktest::Gallery gallery;
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    QDir().mkpath(BV_ARTIFACT_DIR);
    const QImage image = gallery.Compose();
    ASSERT_TRUE(image.save(QString(BV_ARTIFACT_DIR) + "/gallery.png"));
    EXPECT_GT(image.width(), gallery.width());
}
