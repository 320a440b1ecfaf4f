/*
 * Checks the pure helpers behind log files: which file name a target, flag set and moment give,
 * which names retention may count as a target's own, the exact header bytes, and how one record
 * becomes one line. Most tests are tables of rows run in a loop, each row under SCOPED_TRACE so a
 * failure names its row. Times come from LocalTime, so the expected dates and clock readings hold
 * in any time zone. The last two tests pin the escaping that keeps client text from breaking or
 * reordering a line.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "services/LogFiles.h"

using namespace bv;

namespace {

// Builds a moment from local calendar fields through mktime. The tm fields are offset: 2004-09-13
// becomes tm_year 104 and tm_mon 8, and the hour defaults to noon.
std::time_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so the given wall-clock hour is kept
    // in any zone.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace

// Dated names are prefix, "0", then YYYYMMDD and ".TXT". Weekly files take the date of the Sunday
// on or before the moment. For example, Monday 2004-09-13 gives 20040912 and Saturday 2005-01-01
// gives 20041226, six days back across the year. When several modes are set, weekly wins over
// daily and daily over single.
TEST(LogFiles, NamesByScheme) {
    struct Row {
        const char* name;
        ELogTarget target;
        const char* targetName;
        DWORD flags;
        std::time_t now;
        const char* expected;
    };
    const std::time_t monday = LocalTime(2004, 9, 13, 17, 5, 9);
    // One second past midnight, so the day and week must come from the local date and not from a
    // rounded time.
    const std::time_t newYearSaturday = LocalTime(2005, 1, 1, 0, 0, 1);
    // An empty expected name means no file is made. This happens when no file mode is set, when a
    // group name holds a slash, and when an account name is empty.
    const Row rows[] = {
        {"server daily", ELogTarget::Server, "", LOG_DAILY_FILE, monday, "BVFTPDLOG_020040913.TXT"},
        {"server weekly goes back to Sunday", ELogTarget::Server, "", LOG_WEEKLY_FILE, monday,
         "BVFTPDLOG_020040912.TXT"},
        {"weekly on a Sunday is that day", ELogTarget::Server, "", LOG_WEEKLY_FILE,
         LocalTime(2004, 9, 12, 23, 59, 59), "BVFTPDLOG_020040912.TXT"},
        {"daily on new year's day", ELogTarget::Server, "", LOG_DAILY_FILE, newYearSaturday,
         "BVFTPDLOG_020050101.TXT"},
        {"weekly across the year boundary", ELogTarget::Server, "", LOG_WEEKLY_FILE,
         newYearSaturday, "BVFTPDLOG_020041226.TXT"},
        {"group weekly across the year boundary", ELogTarget::Group, "staff", LOG_WEEKLY_FILE,
         newYearSaturday, "GROUPLOG_staff_020041226.TXT"},
        {"account daily on new year's eve", ELogTarget::User, "user1", LOG_DAILY_FILE,
         LocalTime(2004, 12, 31, 23, 59, 59), "USERLOG_user1_020041231.TXT"},
        {"server single", ELogTarget::Server, "", LOG_SINGLE_FILE, monday, "BVFTPDLOG_FILE.TXT"},
        {"group single", ELogTarget::Group, "staff", LOG_SINGLE_FILE, monday,
         "GROUPLOG_staff_.TXT"},
        {"account single", ELogTarget::User, "user1", LOG_SINGLE_FILE, monday,
         "USERLOG_user1_.TXT"},
        {"weekly wins over daily and single", ELogTarget::Server, "",
         LOG_WEEKLY_FILE | LOG_DAILY_FILE | LOG_SINGLE_FILE, monday, "BVFTPDLOG_020040912.TXT"},
        {"daily wins over single", ELogTarget::Server, "", LOG_DAILY_FILE | LOG_SINGLE_FILE, monday,
         "BVFTPDLOG_020040913.TXT"},
        {"no file mode", ELogTarget::Server, "", LOG_TIME | LOG_IP, monday, ""},
        {"group name with a slash", ELogTarget::Group, "../x", LOG_DAILY_FILE, monday, ""},
        {"empty account name", ELogTarget::User, "", LOG_SINGLE_FILE, monday, ""},
    };
    for (const Row& row : rows) {
        // Labels every failing expectation in this pass with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MakeLogFileName(row.target, row.targetName, row.flags, row.now), row.expected);
    }
    // With a final argument of 1 the helper names the day before the given moment: 2005-01-01
    // gives 20041231.
    EXPECT_EQ(MakeDailyLogFileName(ELogTarget::Server, "", newYearSaturday, 1),
              "BVFTPDLOG_020041231.TXT");
}

// A name counts as the target's own only with the exact prefix, case included, and the exact
// ".TXT" ending. For server files any middle text matches, even an empty one or one with spaces.
TEST(LogFiles, RetentionMatchesOnlyTheTargetsOwnNames) {
    struct Row {
        const char* name;
        ELogTarget target;
        const char* targetName;
        const char* fileName;
        bool expected;
    };
    // A group's own single name and names with several words in the middle count, but
    // GROUPLOG_a_b_ names do not count for group "a". "*" and "?" in a target name are matched
    // literally, never as wildcards.
    const Row rows[] = {
        {"server dated", ELogTarget::Server, "", "BVFTPDLOG_020040913.TXT", true},
        {"server single", ELogTarget::Server, "", "BVFTPDLOG_FILE.TXT", true},
        {"server other suffix", ELogTarget::Server, "", "BVFTPDLOG_020040913.TXT.bak", false},
        {"server short date", ELogTarget::Server, "", "BVFTPDLOG_02004091.TXT", true},
        {"server any middle", ELogTarget::Server, "", "BVFTPDLOG_old copy.TXT", true},
        {"server empty middle", ELogTarget::Server, "", "BVFTPDLOG_.TXT", true},
        {"server other case", ELogTarget::Server, "", "bvftpdlog_020040913.txt", false},
        {"group dated", ELogTarget::Group, "a", "GROUPLOG_a_020040913.TXT", true},
        {"group single", ELogTarget::Group, "a", "GROUPLOG_a_.TXT", true},
        {"group any middle", ELogTarget::Group, "a", "GROUPLOG_a_old.TXT", true},
        {"group middle of words", ELogTarget::Group, "a", "GROUPLOG_a_old_copy.TXT", true},
        {"longer group dated", ELogTarget::Group, "a", "GROUPLOG_a_b_020040913.TXT", false},
        {"longer group single", ELogTarget::Group, "a", "GROUPLOG_a_b_.TXT", false},
        {"wildcard group name", ELogTarget::Group, "*", "GROUPLOG_a_.TXT", false},
        {"question mark group name", ELogTarget::Group, "?", "GROUPLOG_a_020040913.TXT", false},
        {"account file is not a group file", ELogTarget::Group, "a", "USERLOG_a_.TXT", false},
        {"account dated", ELogTarget::User, "u1", "USERLOG_u1_020040913.TXT", true},
        {"account not server", ELogTarget::User, "u1", "BVFTPDLOG_FILE.TXT", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsLogFileNameOf(row.target, row.targetName, row.fileName), row.expected);
    }
}

// Each header is two CRLF-ended lines with two spaces before "--". A group header lists no Group
// column, since the file itself names the group.
TEST(LogFiles, HeadersByteForByte) {
    const std::time_t now = LocalTime(2004, 9, 13, 17, 5, 9);
    EXPECT_EQ(MakeLogFileHeader(ELogTarget::Server, "", now),
              "'Brevane Server' Log  -- 2004-09-13(17:05:09)\r\n"
              "Format: [ObjectID]Time, IP, Group, User, Text\r\n");
    EXPECT_EQ(MakeLogFileHeader(ELogTarget::Group, "staff", now),
              "'Brevane Server' Group Log:staff  -- 2004-09-13(17:05:09)\r\n"
              "Format: [ObjectID]Time, IP, User, Text\r\n");
    EXPECT_EQ(MakeLogFileHeader(ELogTarget::User, "user1", now),
              "'Brevane Server' User Log:user1  -- 2004-09-13(17:05:09)\r\n"
              "Format: [ObjectID]Time, IP, Group, User, Text\r\n");
}

// Columns are object id, time, host and address, group, user and text, joined by ", ". An empty or
// switched-off column becomes a single space, so the comma count stays fixed. For example, with
// time off the line starts "[0000001A] , ". The object id is written as eight upper-case hex
// digits.
TEST(LogFiles, LineLayoutWithEachColumnSwitchedOff) {
    CLogItem base;
    base.m_nCategory = static_cast<int>(LOG_DOWNLOAD);
    base.m_dwObjectID = 0x1A;
    base.m_strUser = "user1";
    base.m_strGroup = "staff";
    base.m_strAddress = "10.0.0.5";
    base.m_strHost = "pc1";
    base.m_tTime = LocalTime(2004, 9, 13, 17, 5, 9);
    base.m_strText = "RETR a.zip";
    // LOG_DOWNLOAD must be in the flags because the record's category is download. Without it no
    // line is made, as the "category not in the file set" row shows.
    const DWORD all = LOG_TIME | LOG_IP | LOG_DOWNLOAD;

    struct Row {
        const char* name;
        void (*change)(CLogItem&);
        DWORD flags;
        ELogTarget target;
        // nullopt means the record yields no line for this file.
        std::optional<std::string> expected;
    };
    // The lambda captures nothing, so it converts to the row's plain function pointer.
    auto same = [](CLogItem&) {};
    const Row rows[] = {
        {"every column", same, all, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09), pc1[10.0.0.5], staff, user1, RETR a.zip\r\n"},
        {"group file has no group column", same, all, ELogTarget::Group,
         "[0000001A]2004-09-13(17:05:09), pc1[10.0.0.5], user1, RETR a.zip\r\n"},
        {"account file keeps the group column", same, all, ELogTarget::User,
         "[0000001A]2004-09-13(17:05:09), pc1[10.0.0.5], staff, user1, RETR a.zip\r\n"},
        {"time off", same, LOG_IP | LOG_DOWNLOAD, ELogTarget::Server,
         "[0000001A] , pc1[10.0.0.5], staff, user1, RETR a.zip\r\n"},
        {"address off", same, LOG_TIME | LOG_DOWNLOAD, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09),  , staff, user1, RETR a.zip\r\n"},
        {"no host", [](CLogItem& item) { item.m_strHost.clear(); }, all, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09), 10.0.0.5, staff, user1, RETR a.zip\r\n"},
        {"no address", [](CLogItem& item) { item.m_strAddress.clear(); }, all, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09),  , staff, user1, RETR a.zip\r\n"},
        {"no group", [](CLogItem& item) { item.m_strGroup.clear(); }, all, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09), pc1[10.0.0.5],  , user1, RETR a.zip\r\n"},
        {"no user", [](CLogItem& item) { item.m_strUser.clear(); }, all, ELogTarget::Server,
         "[0000001A]2004-09-13(17:05:09), pc1[10.0.0.5], staff,  , RETR a.zip\r\n"},
        {"server line, everything off",
         [](CLogItem& item) {
             // Starts from a default record, so every text is empty and the object id is zero
             // before the category and text are set.
             item = CLogItem();
             item.m_nCategory = static_cast<int>(LOG_SERVER);
             item.m_strText = "started";
         },
         LOG_SERVER, ELogTarget::Server, "[00000000] ,  ,  ,  , started\r\n"},
        {"category not in the file set", same, LOG_TIME | LOG_IP | LOG_COMMAND, ELogTarget::Server,
         std::nullopt},
        {"record without a category", [](CLogItem& item) { item.m_nCategory = 0; }, all,
         ELogTarget::Server, std::nullopt},
        {"raw line ignores categories and columns",
         [](CLogItem& item) { item.m_dwFlags = LIF_SERVER | LIF_RAWTEXT; }, LOG_TIME,
         ELogTarget::Server, "RETR a.zip\r\n"},
        {"raw error line",
         [](CLogItem& item) { item.m_dwFlags = LIF_SERVER | LIF_RAWTEXT | LIF_ERROR; }, 0,
         ELogTarget::Server, "Error : RETR a.zip\r\n"},
        {"error bit alone is not raw", [](CLogItem& item) { item.m_dwFlags = LIF_ERROR; }, 0,
         ELogTarget::Server, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row edits a fresh copy of base, so changes from one row never reach the next.
        CLogItem item = base;
        row.change(item);
        EXPECT_EQ(ComposeLogLine(item, row.flags, row.target), row.expected);
    }
}

// CR, LF, tab and DEL from client fields become \xHH with upper-case hex, so text such as
// "\r\n[00000000]" stays inside one line. With only LOG_IP on, time still appears as a single
// space.
TEST(LogFiles, ControlCharactersFromClientsCannotForgeLines) {
    CLogItem item;
    item.m_nCategory = static_cast<int>(LOG_COMMAND);
    item.m_dwObjectID = 7;
    item.m_strUser = "ev\til";
    item.m_strGroup = "g\x7f";
    item.m_strAddress = "10.0.0.5";
    item.m_strHost = "h\r\nx";
    item.m_strText = "CWD a\r\n[00000000] , forged";
    EXPECT_EQ(ComposeLogLine(item, LOG_IP | LOG_COMMAND, ELogTarget::Server),
              "[00000007] , h\\x0D\\x0Ax[10.0.0.5], g\\x7F, ev\\x09il, "
              "CWD a\\x0D\\x0A[00000000] , forged\r\n");

    // Raw lines skip the column layout but still escape their text. The error flag adds the "Error
    // : " prefix.
    item.m_dwFlags = LIF_RAWTEXT | LIF_ERROR;
    item.m_strText = "open /srv/a\nb";
    EXPECT_EQ(ComposeLogLine(item, 0, ELogTarget::Server), "Error : open /srv/a\\x0Ab\r\n");
    // Bytes of UTF-8 text are not control characters.
    EXPECT_EQ(EscapeControlChars("기록형태"), "기록형태");
}

// Bidirectional controls (U+202A to U+202E, U+2066 to U+2069) and the C1 codes U+0085 and U+009B
// are escaped byte by byte in their UTF-8 form. Code points next to these ranges pass through
// unchanged.
TEST(LogFiles, ReorderingAndC1CharactersAreEscapedLikeControlCharacters) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        // "adm" RIGHT-TO-LEFT OVERRIDE "nigol.exe" would read "admexe.login".
        {"adm\u202Enigol.exe", "adm\\xE2\\x80\\xAEnigol.exe"},
        {"\u202A\u202B\u202C\u202D",
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        {"a\u2066b\u2069c", "a\\xE2\\x81\\xA6b\\xE2\\x81\\xA9c"},
        {"nel\u0085csi\u009B", "nel\\xC2\\x85csi\\xC2\\x9B"},
        // Their neighbours stay: U+00A0, U+2029, U+202F, U+2065, U+206A.
        {"\u00A0\u2029\u202F\u2065\u206A", "\u00A0\u2029\u202F\u2065\u206A"},
        // A lone byte of another code page is no UTF-8 sequence and stays.
        {"\x85\x9B\xE2\x80", "\x85\x9B\xE2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControlChars(c.text), c.escaped) << c.text;
        // With the second argument set to true, every case here gives the same output.
        EXPECT_EQ(EscapeControlChars(c.text, true), c.escaped) << c.text;
    }

    CLogItem item;
    item.m_dwObjectID = 9;
    item.m_dwFlags = LIF_SERVER;
    // The user field and the text are both escaped. Time is not in the flags and the group is
    // empty, so those columns are single spaces.
    item.m_nCategory = LOG_COMMAND;
    item.m_strUser = "adm\u202Enigol.exe";
    item.m_strText = "USER adm\u202Enigol.exe";
    EXPECT_EQ(ComposeLogLine(item, LOG_COMMAND, ELogTarget::Server),
              "[00000009] ,  ,  , adm\\xE2\\x80\\xAEnigol.exe, "
              "USER adm\\xE2\\x80\\xAEnigol.exe\r\n");
    // The server's own texts keep their line breaks, not an override.
    item.m_dwFlags = LIF_SERVER | LIF_RAWTEXT | LIF_OWNTEXT;
    // LIF_OWNTEXT keeps the CR LF pair as real line breaks, but the override character is still
    // escaped.
    item.m_strText = "open /srv/\u202Eb\r\nnext";
    EXPECT_EQ(ComposeLogLine(item, 0, ELogTarget::Server),
              "open /srv/\\xE2\\x80\\xAEb\r\nnext\r\n");
}
