/*
 * Tests a shared library, opened at run time, whose MakeUserData writes a Users.conf holding one
 * account into a data folder. Each check reads the result back the way the server does, through
 * CUserManager or LoadAllSettings, and compares the file's bytes, the stored password and the
 * return codes. Those codes are 1 for success, 0 for a null or empty folder, -1 for an unusable
 * data folder, -2 for a bad user name, -3 for a failed write and -4 for no memory. Suite setup
 * opens the library once, and each test gets a fresh TempDir. The replaced operator new, with its
 * thread-local switch, lets a test force allocation failures inside the library's own code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <sys/stat.h>

#include "ConfBytes.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

using namespace bv;

namespace {

// While set, every allocation on this thread fails, in the library too: this
// program's operator new replaces the one the library would use.
thread_local bool t_failAllocations = false;

} // namespace

void* operator new(std::size_t size) {
    if (t_failAllocations)
        throw std::bad_alloc();
    // A zero-size request is turned into one byte, so that malloc's null-or-unique result for zero
    // cannot make a successful new return null.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The nothrow form reports failure by returning null instead of throwing, so library code that
// checks for null sees the forced failure too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (t_failAllocations)
        return nullptr;
    return std::malloc(size ? size : 1);
}
// Kept out of line: the compiler would otherwise pair its own idea of
// operator new with the free() below and warn of a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using MakeUserDataFn = int (*)(const char*, const char*, const char*, const char*);

class Zelmath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves every symbol at open, so a library with a missing dependency fails
        // here rather than partway through a test.
        s_library = ::dlopen(ZELMATH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << ::dlerror();
        s_make = reinterpret_cast<MakeUserDataFn>(::dlsym(s_library, "MakeUserData"));
        ASSERT_NE(s_make, nullptr) << ::dlerror();
    }
    static void TearDownTestSuite() {
        if (s_library)
            ::dlclose(s_library);
        s_library = nullptr;
    }

    // The arguments go straight to the library, nulls included, so the rows can test its null
    // handling.
    int Make(const char* data, const char* home, const char* user, const char* password) {
        return s_make(data, home, user, password);
    }
    // Loads the written file the way the server does.
    CUserManager Load() {
        CUserManager users;
        // EXPECT rather than ASSERT, so a load error is reported together with LastError, and the
        // caller's count check still runs.
        EXPECT_TRUE(users.Load2File(dir.path())) << users.LastError;
        return users;
    }

    static inline void* s_library = nullptr;
    static inline MakeUserDataFn s_make = nullptr;
    TempDir dir;
};

// The account record the library writes, field by field.
std::string SeededRecord(const std::string& id, const std::string& passwd,
                         const std::string& home) {
    ConfBytes b;
    // The field order must match what the loader reads. It is a leading 0, the id, the stored
    // password, the home folder, four empty texts and six zeros. Then come the log flags
    // 0x01033033, one directory entry for the home folder with state 0x123123, and zero virtual
    // directories.
    b.num(0).text(id).text(passwd).text(home).text("").text("").text("").text("");
    b.num(0).num(0).num(0).num(0).num(0).num(0);
    b.text("").num(0xFFFFFFFF).num(0).text("").num(0x01033033);
    b.num(0);
    b.num(1).text(home).num(0x123123);
    b.num(0);
    b.text("");
    return b.s;
}

} // namespace

TEST_F(Zelmath, WritesOneAccountThatTheServerLoads) {
    struct Row {
        const char* name;
        const char* user;
        const char* password;
        const char* expectedID;
        // A null or empty user, or "anonymous" in any case with blanks around it, becomes
        // "anonymous"; any other name is trimmed but keeps its case.
        const char* rightPassword; // nullptr: no password, any text passes
    } rows[] = {
        {"null_user_null_password", nullptr, nullptr, "anonymous", nullptr},
        {"empty_user", "", "", "anonymous", nullptr},
        {"Anonymous", "Anonymous", "x", "anonymous", "x"},
        {"ANONYMOUS", "ANONYMOUS", "x", "anonymous", "x"},
        {"blanks_around_anonymous", "  AnonYmous ", "x", "anonymous", "x"},
        {"guest", "guest", "g pass", "guest", "g pass"},
        {"Guest_keeps_case", "  Guest ", "g", "Guest", "g"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Make(dir.path().c_str(), "/srv/ftp", row.user, row.password), 1);
        CUserManager users = Load();
        ASSERT_EQ(users.GetCount(), 1);
        const CUser& u = *users.GetUser(0);
        EXPECT_EQ(u.ID, row.expectedID);
        // The password text is taken from the loaded account rather than predicted, because the
        // library writes a hash in its place.
        EXPECT_EQ(ReadBytes(dir.file("Users.conf")),
                  ConfHeaderBytes() + ConfBytes().num(1).s +
                      SeededRecord(row.expectedID, u.StoredPassword(), "/srv/ftp"));
        if (row.rightPassword) {
            // The stored value starts with "$y$" and is not the plain password, yet CheckPassword
            // still accepts the right one.
            EXPECT_EQ(u.StoredPassword().rfind("$y$", 0), 0u);
            EXPECT_TRUE(u.CheckPassword(row.rightPassword));
            EXPECT_FALSE(u.CheckPassword("wrong"));
        } else {
            EXPECT_TRUE(u.HasEmptyPassword());
            EXPECT_TRUE(u.CheckPassword("anything"));
        }
        ASSERT_EQ(u.DirItems.size(), 1u);
        EXPECT_EQ(u.DirItems[0].Path, "/srv/ftp");
        EXPECT_EQ(u.DirItems[0].State, 0x123123u);
        EXPECT_TRUE(u.VirtualDir.empty());
        EXPECT_EQ(u.Log.Flags, 0x01033033u);
        EXPECT_EQ(u.ICLIndex, -1);
    }
}

TEST_F(Zelmath, ReplacesAnExistingFileAndLoadAllSeesTheAccount) {
    WriteBytes(dir.file("Users.conf"), "older file with many accounts");
    ASSERT_EQ(Make(dir.path().c_str(), "/home/ftp", "kim", "pw"), 1);
    // These are process-wide globals. The data folder is cleared at the end so that later tests do
    // not read this folder.
    g_strDataDir = dir.path();
    g_bIniMode = 0;
    // LoadAllSettings reports failure for the missing files, yet the users it did read are still
    // in CurrentSettings.
    EXPECT_FALSE(LoadAllSettings()); // no Server.conf or Groups.conf yet
    auto settings = CurrentSettings();
    ASSERT_EQ(settings->Users.GetCount(), 1);
    EXPECT_TRUE(settings->Users.FindUser("kim")->CheckPassword("pw"));
    EXPECT_FALSE(settings->Users.FindUser("kim")->CheckPassword("PW"));
    g_strDataDir.clear();
}

TEST_F(Zelmath, FailuresLeaveTheOldFileAlone) {
    const std::string old = "an older Users.conf";
    std::string missing = dir.file("no-such-folder");
    std::string plainFile = dir.file("plain");
    WriteBytes(plainFile, "x");
    std::string data = dir.path();
    struct Row {
        const char* name;
        const char* data;
        const char* home;
        const char* user;
        int expected;
    } rows[] = {
        {"null_data_folder", nullptr, "/srv", "kim", 0},
        {"null_home_folder", data.c_str(), nullptr, "kim", 0},
        {"empty_data_folder", "", "/srv", "kim", 0},
        {"empty_home_folder", data.c_str(), "", "kim", 0},
        {"missing_data_folder", missing.c_str(), "/srv", "kim", -1},
        {"data_folder_is_a_file", plainFile.c_str(), "/srv", "kim", -1},
        {"blank_user_name", data.c_str(), "/srv", "   ", -2},
        {"user_name_with_slash", data.c_str(), "/srv", "a/b", -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old text is written again before every row, so a row that wrote anything would show
        // up in the comparison.
        WriteBytes(dir.file("Users.conf"), old);
        EXPECT_EQ(Make(row.data, row.home, row.user, "pw"), row.expected);
        EXPECT_EQ(ReadBytes(dir.file("Users.conf")), old);
    }
    struct stat st {};
    // The missing-folder row must not create that folder or a file inside it.
    EXPECT_NE(::stat((missing + "/Users.conf").c_str(), &st), 0);
}

TEST_F(Zelmath, AWriteThatFailsGivesMinusThree) {
    // The finished file cannot be put in place: a folder holds its name.
    ASSERT_EQ(::mkdir(dir.file("Users.conf").c_str(), 0700), 0);
    // Because a directory occupies the target name, the call returns -3 and that directory is left
    // as it was.
    EXPECT_EQ(Make(dir.path().c_str(), "/srv", "kim", "pw"), -3);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("Users.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Zelmath, NoMemoryGivesMinusFourAndTouchesNothing) {
    const std::string old = "an older Users.conf";
    WriteBytes(dir.file("Users.conf"), old);
    // Long texts, so that building the account needs the heap.
    std::string home(200, 'h');
    std::string user(100, 'u');
    std::string data = dir.path();
    // The switch is on only around the call, so gtest's own allocations for the checks that follow
    // still succeed.
    t_failAllocations = true;
    int result = Make(data.c_str(), home.c_str(), user.c_str(), "pw");
    t_failAllocations = false;
    EXPECT_EQ(result, -4);
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")), old);
}
