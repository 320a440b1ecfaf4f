// The Korean pack's own pictures: the icon groups it words differently and
// no others, so every other icon comes from the program itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QResource>
#include <QStringList>
#include <cstdint>

namespace {

TEST(LanguagePackIcons, OnlyTheIconGroupsThePackRedraws) {
    void* pack = ::dlopen(KOREAN_PACK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pack, nullptr) << ::dlerror();
    auto* data = static_cast<const unsigned char*>(::dlsym(pack, "GlosskitResources"));
    ASSERT_NE(data, nullptr);
    const QString root = QStringLiteral("/korean-pack-icons");
    ASSERT_TRUE(QResource::registerResource(data, root));
    QStringList icons = QDir(QStringLiteral(":") + root + QStringLiteral("/icons"))
                            .entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (int id :
         {130, 131, 132, 133, 134, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 163, 164})
        expected << QStringLiteral("%1.png").arg(id);
    expected.sort();
    EXPECT_EQ(icons, expected);
    QResource::unregisterResource(data, root);
    ::dlclose(pack);
}

} // namespace
