#pragma once
// The updater's own texts by id, in English and Korean.
#include <cstdint>
#include <string>

#include "resources/LanguageIds.h"

namespace kestrin {

inline constexpr std::uint16_t kLangEnglish = bv::res::kLangEnglishUS;
inline constexpr std::uint16_t kLangKorean = bv::res::kLangKorean;

// The ids of the texts, each said once here; the table and every caller use
// the names. The numbers are those of the language tables and must not change.
namespace ids {

// The about box and the program's own failures.
inline constexpr unsigned kAboutCaption = 100;
inline constexpr unsigned kAboutMenu = 101;
inline constexpr unsigned kAboutVersion = 102;
inline constexpr unsigned kSocketInitFailed = 103;
inline constexpr unsigned kThreadFailed = 104;
inline constexpr unsigned kAskStopUpdate = 105;
inline constexpr unsigned kDownloading = 108;
inline constexpr unsigned kUpdatingFile = 109;
inline constexpr unsigned kUpdateStarted = 110;
inline constexpr unsigned kUpdateStopped = 111;
inline constexpr unsigned kNoProgramPath = 112;
inline constexpr unsigned kMakerUrl = 1000;
inline constexpr unsigned kMakerName = 1016;
// The update job's reports.
inline constexpr unsigned kNoMemory = 2000;
inline constexpr unsigned kDownloadFailed = 2001;
inline constexpr unsigned kParseError = 2002;
inline constexpr unsigned kAlreadyRunning = 2003;
inline constexpr unsigned kConnectFailed = 2004;
inline constexpr unsigned kCompleted = 2005;
inline constexpr unsigned kFilesUpdated = 2006;
inline constexpr unsigned kNothingToUpdate = 2007;
inline constexpr unsigned kCloseProgram = 2008;
inline constexpr unsigned kClosePrograms = 2009;
inline constexpr unsigned kFileMissing = 2010;
inline constexpr unsigned kAskExitProgram = 2011;
inline constexpr unsigned kNotSigned = 2012;
inline constexpr unsigned kFileAltered = 2013;
inline constexpr unsigned kOutsideFolder = 2014;
inline constexpr unsigned kLaunchFailed = 2015;
inline constexpr unsigned kDownloadTooLarge = 2016;
inline constexpr unsigned kNoDiskSpace = 2017;
inline constexpr unsigned kSameFileTwice = 2018;
// The server's update check.
inline constexpr unsigned kNewerVersion = 2100;
inline constexpr unsigned kUpToDate = 2101;
inline constexpr unsigned kCheckFailed = 2102;
inline constexpr unsigned kCheckCaption = 2103;
inline constexpr unsigned kChecking = 2104;
inline constexpr unsigned kYes = 2105;
inline constexpr unsigned kNo = 2106;
// The proxy dialog.
inline constexpr unsigned kProxyCaption = 129;
inline constexpr unsigned kUseProxy = 1200;
inline constexpr unsigned kProxyServer = 1201;
inline constexpr unsigned kProxyPort = 1202;
inline constexpr unsigned kSystemProxy = 1203;
inline constexpr unsigned kOk = 1204;
inline constexpr unsigned kCancel = 1205;
// The main dialog.
inline constexpr unsigned kStartUpdate = 1300;
inline constexpr unsigned kSetupProxy = 1301;
inline constexpr unsigned kExit = 1302;
inline constexpr unsigned kPhaseDownload = 1303;
inline constexpr unsigned kPhaseUpdate = 1304;
inline constexpr unsigned kUpdateHeading = 1305;
inline constexpr unsigned kProgressGroup = 1306;
inline constexpr unsigned kStatusLabel = 1307;
inline constexpr unsigned kCheckingConnection = 1308;
inline constexpr unsigned kAboutOk = 1309;
inline constexpr unsigned kPercentDone = 1310;

} // namespace ids

// The user's default language id (the locale's: 0x0407 German, 0x0412
// Korean, ...), read from LC_ALL, LC_MESSAGES or LANG.
std::uint16_t UserLanguage();

// Chooses the language of the texts (English unless Korean is given).
void SetTextLanguage(std::uint16_t langId);
std::uint16_t TextLanguage();

// The text of `id` in the chosen language; empty for an unknown id.
const char* Text(unsigned id);
// The text of `id` in the language `langId` (English unless Korean).
const char* Text(unsigned id, std::uint16_t langId);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kestrin
