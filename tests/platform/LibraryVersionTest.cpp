#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/LibraryVersion.h"

using namespace bv;

namespace {

constexpr const char* kProbeSoname = "libbv_version_probe.so.5";

bool IsLoaded(const char* name) {
    void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(LibraryVersion, ALoadedLibraryGivesTheVersionOfItsFile) {
    // Not loaded: unknown, and asking loads nothing.
    ASSERT_FALSE(IsLoaded(kProbeSoname));
    EXPECT_EQ(GetDllVersion(kProbeSoname), 0u);
    EXPECT_FALSE(IsLoaded(kProbeSoname));

    void* probe = ::dlopen(VERSION_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << ::dlerror();
    // Version 5.81: 5 in the high word, 81 in the low word, by soname or path.
    EXPECT_EQ(GetDllVersion(kProbeSoname), 0x50051u);
    EXPECT_EQ(GetDllVersion(VERSION_PROBE_PATH), 0x50051u);
    // The lookup gives its reference back: one close unloads the library.
    ::dlclose(probe);
    EXPECT_FALSE(IsLoaded(kProbeSoname));

    // The C++ library this program runs on is version 6 by its soname.
    EXPECT_EQ(GetDllVersion("libstdc++.so.6") >> 16, 6u);
}

TEST(LibraryVersion, UnknownNamesGiveZero) {
    EXPECT_EQ(GetDllVersion(nullptr), 0u);
    EXPECT_EQ(GetDllVersion(""), 0u);
    EXPECT_EQ(GetDllVersion("comctl32.dll"), 0u);
    EXPECT_EQ(GetDllVersion("/no/such/libthing.so.1"), 0u);
}
