/*
 * Maps text ids to fixed English and Korean strings held in one static table, with a process-wide
 * language choice that Text(id) reads when no language is passed. SetTextLanguage stores that
 * choice in an atomic, so other threads can read it without a data race, and TextLanguage reports
 * it. Format turns a looked-up format string plus its arguments into a std::string sized to fit.
 */
#include "updater/core/UpdaterTexts.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kestrin {

namespace {

// One row of the table; both texts point at string literals, so the pointers Text returns stay
// valid for the life of the program.
struct SText {
    unsigned id;
    const char* english;
    const char* korean;
};

// clang-format off
const SText kTexts[] = {
    {ids::kAboutCaption, "About Kestrin", "Kestrin 정보"},
    {ids::kAboutMenu, "About ...", "정보 ..."},
    {ids::kAboutVersion, "Kestrin Ver 1.0", "Kestrin Ver 1.0"},
    {ids::kSocketInitFailed, "Failed to initialize the Windows socket", "Windows sockets 초기화 실패."},
    {ids::kThreadFailed, "Can't create download thread", "Download용 thread 만들기 실패."},
    {ids::kAskStopUpdate, "Are you sure to exit the software update?", "Software update를 중지합니까?"},
    {ids::kDownloading, "Downloading ==> %s", "다운로드 ==> %s"},
    {ids::kUpdatingFile, "Updating files ==> %s", "업데이트 ==> %s"},
    {ids::kUpdateStarted, "Update started", "업데이트 시작"},
    {ids::kUpdateStopped, "Update stopped", "업데이트 중지"},
    {ids::kNoProgramPath, "Can't find the application file path", "실행된 경로를 찾을수 없습니다."},
    {ids::kMakerUrl, "http://www.norvask.com/", "http://www.norvask.com/"},
    {ids::kMakerName, "NORVASK Software", "NORVASK Software"},
    {ids::kNoMemory, "Failed to allocate memory(%d)", "메모리 할당 실패(%d) !"},
    {ids::kDownloadFailed, "Failed to download ==> %s", "다운로드 실패 ==> %s"},
    {ids::kParseError, "Parse error ! ==> %s", "구분분석 오류 ! ==> %s"},
    {ids::kAlreadyRunning, "The application is already running!", "프로그램이 실행되어 있습니다 !"},
    {ids::kConnectFailed, "Failed to connect to the server.", "서버에 연결할 수 없습니다."},
    {ids::kCompleted, "Completed.", "완료."},
    {ids::kFilesUpdated, "%ld file(s) update completed.", "%ld개의 파일 업데이트 완료."},
    {ids::kNothingToUpdate, "You don't need to update.\nUpdate completed.", "업데이트 할 필요가 없습니다.\n작업 완료."},
    {ids::kCloseProgram, "Update failed. Close the program\n==>%s", "업데이트 실패. 프로그램을 종료하세요\n%s"},
    {ids::kClosePrograms, "%ld program(s) running. Close the programs.", "여러개의 프로그램이 실행중입니다 %d. 프로그램을 종료하세요."},
    {ids::kFileMissing, "File not found or download error ==> %s", "파일이 없거나 다운로드 실패 ==> %s"},
    {ids::kAskExitProgram, "Exit program the '%s(%s)'?", "%s(%s)을(를) 종료해야합니다.\n종료 하시겠습니까?"},
    // Verification of what was downloaded.
    {ids::kNotSigned, "The update is not signed by its maker ==> %s", "업데이트 서명이 올바르지 않습니다 ==> %s"},
    {ids::kFileAltered, "The downloaded file is damaged or altered ==> %s", "다운로드한 파일이 손상되었거나 변경되었습니다 ==> %s"},
    {ids::kOutsideFolder, "The update names a file outside the program folder ==> %s", "업데이트가 프로그램 폴더 밖의 파일을 지정합니다 ==> %s"},
    {ids::kLaunchFailed, "The program could not be started ==> %s", "프로그램을 시작할 수 없습니다 ==> %s"},
    // Bounds of what is downloaded.
    {ids::kDownloadTooLarge, "The download is larger than allowed ==> %s", "다운로드가 허용된 크기보다 큽니다 ==> %s"},
    {ids::kNoDiskSpace, "Not enough free disk space for the download ==> %s", "다운로드할 디스크 공간이 부족합니다 ==> %s"},
    {ids::kSameFileTwice, "The update names the same file twice ==> %s", "업데이트가 같은 파일을 두 번 지정합니다 ==> %s"},
    // The server's update check.
    {ids::kNewerVersion, "A newer version (%s) is available.\nOpen the download page?", "새 버전(%s)이 있습니다.\n다운로드 페이지를 여시겠습니까?"},
    {ids::kUpToDate, "This program is up to date (%s).", "최신 버전의 프로그램입니다 (%s)."},
    {ids::kCheckFailed, "The update check failed.\n%s", "업데이트 확인에 실패했습니다.\n%s"},
    {ids::kCheckCaption, "Program update", "프로그램 업데이트"},
    {ids::kChecking, "Checking whether the program has been updated", "프로그램이 업데이트 되었는지 확인하고 있습니다"},
    {ids::kYes, "&Yes", "예(&Y)"},
    {ids::kNo, "&No", "아니오(&N)"},
    // Proxy dialog.
    {ids::kProxyCaption, "Setup proxy", "Setup proxy"},
    {ids::kUseProxy, " Use HTTP Proxy", " HTTP Proxy 사용 "},
    {ids::kProxyServer, "Server IP", "서버 IP"},
    {ids::kProxyPort, "Port", "포트"},
    {ids::kSystemProxy, "Get system setting", "시스템 설정 적용"},
    {ids::kOk, "OK", "확인"},
    {ids::kCancel, "Cancel", "취소"},
    // Main dialog.
    {ids::kStartUpdate, "Start Update", "업데이트 시작"},
    {ids::kSetupProxy, "Setup Proxy...", "Proxy설정..."},
    {ids::kExit, "Exit", "종 료"},
    {ids::kPhaseDownload, "Check && File download  ", "점검 && 파일 다운로드"},
    {ids::kPhaseUpdate, "Update software         ", "software 업데이트       "},
    {ids::kUpdateHeading, "Auto checking && Update software", "자동 점검 && software 업데이트"},
    {ids::kProgressGroup, "  Progress  ", "  진행 상황  "},
    {ids::kStatusLabel, "Status", "상태"},
    {ids::kCheckingConnection, "Checking internet connection wait a few second....", "인터넷 연결상태 점검중입니다. 잠시만 기다리세요...."},
    {ids::kAboutOk, "Ok", "확인"},
    {ids::kPercentDone, "Processing completed %d%%", "Processing completed %d%%"},
};
// clang-format on

std::atomic<std::uint16_t> g_textLanguage{kLangEnglish};

} // namespace

// The id may be any locale's, such as German; SetTextLanguage then reduces it to English or
// Korean.
std::uint16_t UserLanguage() {
    return bv::res::UserDefaultLanguageId();
}

void SetTextLanguage(std::uint16_t langId) {
    // Every id other than Korean, zero included, falls back to English, so g_textLanguage only
    // ever holds one of the two values.
    g_textLanguage = langId == kLangKorean ? kLangKorean : kLangEnglish;
}

std::uint16_t TextLanguage() {
    return g_textLanguage;
}

const char* Text(unsigned id) {
    return Text(id, g_textLanguage);
}

// A linear scan of the table; the first row with a matching id wins, and an id with no row gives
// an empty string rather than null, so the result can always be printed.
const char* Text(unsigned id, std::uint16_t langId) {
    for (const SText& text : kTexts) {
        if (text.id == id)
            return langId == kLangKorean ? text.korean : text.english;
    }
    return "";
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The list is copied because the measuring pass consumes its arguments; args itself is kept
    // for the second, writing pass.
    va_copy(copy, args);
    // With a null buffer vsnprintf only measures, returning the length without the terminating
    // NUL: 27 for Format("%ld file(s) update completed.", 3L).
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A zero length (empty output) and a negative one (a formatting error) both yield an empty
    // string with no second pass.
    if (length > 0) {
        // The extra byte takes the NUL that vsnprintf writes; assign then copies only length
        // bytes, leaving it out.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

} // namespace kestrin
