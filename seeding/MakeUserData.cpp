#include "seeding/MakeUserData.h"

#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "platform/FileIO.h"
#include "store/ConfFile.h"
#include "store/StoreName.h"
#include "store/Users.h"

namespace {

constexpr const char* kDefaultUserName = "Anonymous";
constexpr const char* kAnonymousID = "anonymous";

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i]; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return i == text.size() && word[i] == '\0';
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int WriteUserFile(const char* dataFolder, const char* homeFolder, const char* userName,
                  const char* password) {
    if (!dataFolder || !homeFolder)
        return ZELMATH_MISSING_FOLDER;
    if (!userName)
        userName = kDefaultUserName;
    if (!*dataFolder || !*homeFolder)
        return ZELMATH_MISSING_FOLDER;
    if (!*userName)
        userName = kDefaultUserName;
    if (!password)
        password = "";

    bv::CUser user;
    user.HomePath = homeFolder;
    // Blanks go first, so " Anonymous " is the anonymous account too.
    user.ID = bv::TrimBlanks(userName);
    if (EqualsIgnoringCase(user.ID, kAnonymousID))
        user.ID = kAnonymousID;
    user.SetPassword(password);

    bv::CUserDirItem home;
    home.Path = homeFolder;
    home.State = bv::CUserDirItem::kDefaultState;
    user.DirItems.push_back(std::move(home));

    // The data folder is never created: an installer that names a wrong one
    // learns it here.
    std::string path = bv::JoinPath(dataFolder, bv::CUserManager::kFileName);
    if (!IsFolder(dataFolder))
        return ZELMATH_CREATE_FAILED;

    // The whole file is built first and then put in place in one step, so a
    // refused record or a failed write leaves any older Users.conf whole.
    bv::CArchiveWriter ar;
    ar.WriteBytes(bv::g_ConfFileHeader.data(), bv::kConfHeaderSize);
    ar.WriteDWord(1);
    // A new account takes only a name the server lets log in; stored records
    // with older names are merely kept.
    if (!bv::IsValidStoreName(user.ID) || !user.Save2Archive(ar))
        return ZELMATH_RECORD_REFUSED;
    auto written = bv::WriteFileAtomically(path, ar.Bytes());
    if (!written)
        return written.error().what == "mkostemp" ? ZELMATH_CREATE_FAILED : ZELMATH_WRITE_FAILED;
    return ZELMATH_OK;
}

} // namespace

extern "C" int MakeUserData(const char* dataFolder, const char* homeFolder, const char* userName,
                            const char* password) {
    // Nothing may leave a C entry point as an exception.
    try {
        return WriteUserFile(dataFolder, homeFolder, userName, password);
    } catch (const std::bad_alloc&) {
        return ZELMATH_NO_MEMORY;
    } catch (...) {
        return ZELMATH_WRITE_FAILED;
    }
}
