#include "updater/core/UpdaterTexts.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrin {

namespace {

struct SText {
    unsigned id;
    const char* english;
    const char* korean;
};

// clang-format off
const SText kTexts[] = {
    {100, "About Kestrin", "Kestrin 정보"},
    {101, "About ...", "정보 ..."},
    {102, "Kestrin Ver 1.0", "Kestrin Ver 1.0"},
    {103, "Failed to initialize the Windows socket", "Windows sockets 초기화 실패."},
    {104, "Can't create download thread", "Download용 thread 만들기 실패."},
    {105, "Are you sure to exit the software update?", "Software update를 중지합니까?"},
    {108, "Downloading ==> %s", "다운로드 ==> %s"},
    {109, "Updating files ==> %s", "업데이트 ==> %s"},
    {110, "Update started", "업데이트 시작"},
    {111, "Update stopped", "업데이트 중지"},
    {112, "Can't find the application file path", "실행된 경로를 찾을수 없습니다."},
    {1000, "http://www.norvask.com/", "http://www.norvask.com/"},
    {1016, "NORVASK Software", "NORVASK Software"},
    {2000, "Failed to allocate memory(%d)", "메모리 할당 실패(%d) !"},
    {2001, "Failed to download ==> %s", "다운로드 실패 ==> %s"},
    {2002, "Parse error ! ==> %s", "구분분석 오류 ! ==> %s"},
    {2003, "The application is already running!", "프로그램이 실행되어 있습니다 !"},
    {2004, "Failed to connect to the server.", "서버에 연결할 수 없습니다."},
    {2005, "Completed.", "완료."},
    {2006, "%ld file(s) update completed.", "%ld개의 파일 업데이트 완료."},
    {2007, "You don't need to update.\nUpdate completed.", "업데이트 할 필요가 없습니다.\n작업 완료."},
    {2008, "Update failed. Close the program\n==>%s", "업데이트 실패. 프로그램을 종료하세요\n%s"},
    {2009, "%ld program(s) running. Close the programs.", "여러개의 프로그램이 실행중입니다 %ld. 프로그램을 종료하세요."},
    {2010, "File not found or download error ==> %s", "파일이 없거나 다운로드 실패 ==> %s"},
    {2011, "Exit program the '%s(%s)'?", "%s(%s)을(를) 종료해야합니다.\n종료 하시겠습니까?"},
    // Verification of what was downloaded.
    {2012, "The update is not signed by its maker ==> %s", "업데이트 서명이 올바르지 않습니다 ==> %s"},
    {2013, "The downloaded file is damaged or altered ==> %s", "다운로드한 파일이 손상되었거나 변경되었습니다 ==> %s"},
    {2014, "The update names a file outside the program folder ==> %s", "업데이트가 프로그램 폴더 밖의 파일을 지정합니다 ==> %s"},
    {2015, "The program could not be started ==> %s", "프로그램을 시작할 수 없습니다 ==> %s"},
    // Bounds of what is downloaded.
    {2016, "The download is larger than allowed ==> %s", "다운로드가 허용된 크기보다 큽니다 ==> %s"},
    {2017, "Not enough free disk space for the download ==> %s", "다운로드할 디스크 공간이 부족합니다 ==> %s"},
    {2018, "The update names the same file twice ==> %s", "업데이트가 같은 파일을 두 번 지정합니다 ==> %s"},
    // The server's update check.
    {2100, "A newer version (%s) is available.\nOpen the download page?", "새 버전(%s)이 있습니다.\n다운로드 페이지를 여시겠습니까?"},
    {2101, "This program is up to date (%s).", "최신 버전의 프로그램입니다 (%s)."},
    {2102, "The update check failed.\n%s", "업데이트 확인에 실패했습니다.\n%s"},
    {2103, "Program update", "프로그램 업데이트"},
    {2104, "Checking whether the program has been updated", "프로그램이 업데이트 되었는지 확인하고 있습니다"},
    {2105, "&Yes", "예(&Y)"},
    {2106, "&No", "아니오(&N)"},
    // Proxy dialog.
    {129, "Setup proxy", "Setup proxy"},
    {1200, " Use HTTP Proxy", " HTTP Proxy 사용 "},
    {1201, "Server IP", "서버 IP"},
    {1202, "Port", "포트"},
    {1203, "Get system setting", "시스템 설정 적용"},
    {1204, "OK", "확인"},
    {1205, "Cancel", "취소"},
    // Main dialog.
    {1300, "Start Update", "업데이트 시작"},
    {1301, "Setup Proxy...", "Proxy설정..."},
    {1302, "Exit", "종 료"},
    {1303, "Check && File download  ", "점검 && 파일 다운로드"},
    {1304, "Update software         ", "software 업데이트       "},
    {1305, "Auto checking && Update software", "자동 점검 && software 업데이트"},
    {1306, "  Progress  ", "  진행 상황  "},
    {1307, "Status", "상태"},
    {1308, "Checking internet connection wait a few second....", "인터넷 연결상태 점검중입니다. 잠시만 기다리세요...."},
    {1309, "Ok", "확인"},
    {1310, "Processing completed %d%%", "Processing completed %d%%"},
};
// clang-format on

std::atomic<std::uint16_t> g_textLanguage{kLangEnglish};

} // namespace

std::uint16_t UserLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::strncmp(value, "ko", 2) == 0 ? kLangKorean : kLangEnglish;
    }
    return kLangEnglish;
}

void SetTextLanguage(std::uint16_t langId) {
    g_textLanguage = langId == kLangKorean ? kLangKorean : kLangEnglish;
}

std::uint16_t TextLanguage() {
    return g_textLanguage;
}

const char* Text(unsigned id) {
    for (const SText& text : kTexts) {
        if (text.id == id)
            return g_textLanguage == kLangKorean ? text.korean : text.english;
    }
    return "";
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

} // namespace kestrin
