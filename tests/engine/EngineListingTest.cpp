// LIST and NLST end to end: the exact line formats (in UTC), the argument
// forms, the rights that hide entries and the links that are left out.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "TransferFixture.h"
#include "engine/Listing.h"
#include "engine/TextFormat.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kOldTime = 1577934245; // 2020-01-02 03:04:05 UTC

std::vector<std::string> Lines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = data.find("\r\n"); end != std::string::npos; end = data.find("\r\n", start)) {
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The name column of a long line (after the date).
std::string NameOf(const std::string& line) {
    return line.size() > 57 ? line.substr(57) : std::string();
}

std::string RecentDate(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%b %e %H:%M", &utc);
    return text;
}

// The recursive matcher the listings once used: right by construction, but
// exponential in the number of '*'; the reference on inputs small enough.
bool ReferenceMatch(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            while (pattern[1] == '*')
                ++pattern;
            for (const char* rest = name;; ++rest) {
                if (ReferenceMatch(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name || (*pattern != '?' && *pattern != *name))
            return false;
    }
    return *name == 0;
}

// Every text of up to `longest` characters drawn from `alphabet`.
std::vector<std::string> AllTexts(const std::string& alphabet, std::size_t longest) {
    std::vector<std::string> texts = {""};
    for (std::size_t from = 0; from < texts.size(); ++from)
        if (texts[from].size() < longest)
            for (const char c : alphabet)
                texts.push_back(texts[from] + c);
    return texts;
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ListPatternTest, WildcardsFollowTheirRules) {
    const std::string longName(200, 'a');
    struct Row {
        const char* name;
        std::string pattern;
        std::string text;
        bool matches;
    };
    const Row rows[] = {
        {"star_dot_star_takes_a_name_without_dot", "*.*", "noext", true},
        {"star_dot_star_takes_dot", "*.*", ".", true},
        {"star_dot_star_takes_dot_dot", "*.*", "..", true},
        {"other_dot_patterns_need_a_dot", "a*.*", "abc", false},
        {"letter_case_counts", "A*", "abc", false},
        {"letters_match_themselves", "a*", "abc", true},
        {"question_takes_one", "a?c", "abc", true},
        {"question_takes_exactly_one", "a?c", "ac", false},
        {"question_needs_a_character", "?", "", false},
        {"question_takes_one_byte", "?.txt", "한.txt", false},
        {"questions_take_the_bytes_of_a_letter", "???.txt", "한.txt", true},
        {"star_takes_nothing", "a*c", "ac", true},
        {"star_takes_a_run", "a*c", "abbbc", true},
        {"star_alone_takes_nothing_at_all", "*", "", true},
        {"stars_in_a_row_are_one", "abc**", "abc", true},
        {"the_last_segment_ends_the_name", "*.txt", "a.txt.bak", false},
        {"a_later_occurrence_is_found", "*ab*abc", "abababc", true},
        {"star_question_pairs_longer_than_the_name", Repeated("*?", 2000), longName, false},
        {"star_letter_pairs_then_a_missing_letter", Repeated("*a", 100) + "*b", longName, false},
        {"star_letter_pairs_that_fit", Repeated("*a", 100) + "*", longName, true},
        {"star_letter_pairs_one_too_many", Repeated("*a", 201) + "*", longName, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CListPattern(row.pattern).Matches(row.text), row.matches);
        EXPECT_EQ(MatchListPattern(row.pattern, row.text), row.matches);
    }
    // Every small pattern against every small name answers as the old
    // matcher did.
    const auto names = AllTexts("aA.", 4);
    for (const auto& pattern : AllTexts("aA.*?", 5)) {
        const CListPattern compiled(pattern);
        for (const auto& name : names) {
            const bool expected = pattern == "*.*" || ReferenceMatch(pattern.c_str(), name.c_str());
            ASSERT_EQ(compiled.Matches(name), expected) << pattern << " / " << name;
        }
    }
}

class ListingTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        WriteFile(Home("a.txt"), "12345");
        ::chmod(Home("a.txt").c_str(), 0644);
        SetModifiedTime(Home("a.txt"), kOldTime);
        WriteFile(Home("sub/inner.txt"), "inner");
        WriteFile(Home(".hidden"), "h");
        ::chmod(Home("sub").c_str(), 0755);
        m_subTime = std::time(nullptr) - 86400;
        SetModifiedTime(Home("sub"), m_subTime);
        WriteFile(m_outside.file("secret.txt"), "secret");
        fs::create_symlink("a.txt", Home("link.txt"));
        fs::create_symlink(m_outside.file("secret.txt"), Home("out.txt"));
        fs::create_symlink("sub", Home("sublink"));
        fs::create_symlink(m_outside.path(), Home("outdir"));
    }
    std::vector<std::string> SortedNames(const std::string& data, bool longLines) {
        std::vector<std::string> names;
        for (const auto& line : Lines(data))
            if (!line.empty())
                names.push_back(longLines ? NameOf(line) : line);
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir m_outside;
    std::time_t m_subTime = 0;
};

TEST_F(ListingTest, LongAndNameLinesAreExact) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    const std::string fileLine = "-rwxrwxrw-   1 bob      None              5 Jan  2  2020 a.txt";
    struct Row {
        const char* name;
        const char* command;
        std::string data;
    };
    const Row rows[] = {
        {"one_file", "LIST a.txt", fileLine + "\r\n"},
        {"option_and_file", "LIST -l a.txt", fileLine + "\r\n"},
        {"wildcard_names_a_folder", "LIST su*",
         "drwxrwxrwx   2 bob      None              0 " + RecentDate(m_subTime) +
             " sub\r\nlrwxrwxrwx   2 bob      None              0 " + RecentDate(m_subTime) +
             " sublink\r\n"},
        {"link_to_file_followed", "LIST link.txt",
         "-rwxrwxrw-   1 bob      None              5 Jan  2  2020 link.txt\r\n"},
        {"nlst_one_file", "NLST a.txt", "a.txt\r\n"},
        {"nlst_wildcard_folder_left_out", "NLST su*", ""},
        {"nlst_option_is_a_name", "NLST -l", ""},
        {"link_out_left_out", "NLST out.txt", ""},
        {"link_to_folder_left_out", "NLST sublink", ""},
        // A link to a folder inside the home shows as one, with the folder's
        // status and rights, and is not entered.
        {"link_to_folder_typed_l", "LIST sublink",
         "lrwxrwxrwx   2 bob      None              0 " + RecentDate(m_subTime) + " sublink\r\n"},
        {"link_to_folder_outside_left_out", "LIST outdir", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = RunPassive(*client, row.command);
        EXPECT_EQ(result.Opening, "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_EQ(result.Data, row.data);
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
    }
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    const auto binary = RunPassive(*client, "LIST a.txt");
    EXPECT_EQ(binary.Opening, "150 Opening BINARY mode data connection for /bin/ls");

    // Nothing matches: the two placeholder lines, dated now.
    const auto none = RunPassive(*client, "LIST -R");
    const auto lines = Lines(none.Data);
    ASSERT_EQ(lines.size(), 2u) << none.Data;
    EXPECT_EQ(lines[0].substr(0, 41), "d--------- 1 bob      None              0");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " .");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), " ..");
    EXPECT_EQ(none.Data.substr(none.Data.size() - 5), " ..\r\n");
    EXPECT_EQ(none.Final, "226 Data transfer successfully.");

    // A missing folder gives the same lines and is reported; a missing name
    // and a file named as a folder (it exists, it only cannot be read as
    // one) are not.
    auto folderReports = [this] {
        int count = 0;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::OSError && record.Code == ECODE_FOLDER_NOTFOUND)
                ++count;
        return count;
    };
    EXPECT_EQ(folderReports(), 0);
    struct Unlisted {
        const char* name;
        const char* command;
        std::size_t lines;
        int reports;
    };
    const Unlisted unlisted[] = {
        {"missing_folder", "LIST nosuch/", 2, 1},
        {"missing_name", "LIST nosuch", 2, 0},
        {"missing_name_in_folder", "LIST -l sub/nosuch", 2, 0},
        {"nlst_missing_name", "NLST nosuch", 0, 0},
        {"file_as_folder", "LIST a.txt/", 2, 0},
        {"file_as_folder_with_option", "LIST -l a.txt/", 2, 0},
        {"file_as_folder_pattern", "LIST a.txt/*.txt", 2, 0},
        {"nlst_missing_folder", "NLST nosuch/", 0, 0},
    };
    for (const auto& row : unlisted) {
        SCOPED_TRACE(row.name);
        const int before = folderReports();
        const auto result = RunPassive(*client, row.command);
        EXPECT_EQ(Lines(result.Data).size(), row.lines) << result.Data;
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
        EXPECT_EQ(folderReports() - before, row.reports);
    }

    // Leaving the home is refused before any 150.
    for (const char* command :
         {"LIST ..", "LIST /../", "NLST ../x", "LIST \\..\\", "NLST ..", "LIST -l sub/../.."}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(RunPassive(*client, command).Opening,
                  "501 Syntax error in parameters or arguments.");
    }
}

// A listing ends after its last entry, and names come in byte order with
// "." and ".." first, whatever order the file system keeps them in.
TEST_F(ListingTest, ListingsEndAfterTheirLastEntryInNameOrder) {
    for (const char* name : {"b.txt", "B.txt", "-dash.txt", "with space.txt", "한글.txt"})
        WriteFile(Home(name), "x");
    fs::create_directories(Home("empty"));
    ::chmod(Home("sub/inner.txt").c_str(), 0644);
    SetModifiedTime(Home("sub/inner.txt"), kOldTime);
    SetModifiedTime(Home("empty"), kOldTime);
    SetModifiedTime(Home(), kOldTime);
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(RunPassive(*client, "NLST").Data,
              ".\r\n..\r\n-dash.txt\r\n.hidden\r\nB.txt\r\na.txt\r\nb.txt\r\nlink.txt\r\n"
              "with space.txt\r\n한글.txt\r\n");
    EXPECT_EQ(RunPassive(*client, "NLST *.txt").Data,
              "-dash.txt\r\nB.txt\r\na.txt\r\nb.txt\r\nlink.txt\r\nwith space.txt\r\n한글.txt\r\n");
    std::vector<std::string> names;
    for (const auto& line : Lines(RunPassive(*client, "LIST").Data))
        names.push_back(NameOf(line));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "-dash.txt", ".hidden", "B.txt", "a.txt",
                                               "b.txt", "empty", "link.txt", "sub", "sublink",
                                               "with space.txt", "한글.txt"}));

    // Below the root "." and ".." are the folder's own entries, first.
    auto folderLine = [](const std::string& path, const std::string& date, const char* name) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return FormatText("drwxrwxrwx %3u bob      None              0 %s %s\r\n",
                          static_cast<unsigned>(status.st_nlink), date.c_str(), name);
    };
    const std::string oldDate = "Jan  2  2020";
    EXPECT_EQ(Ask(*client, "CWD sub"), "250 Directory changed to sub");
    EXPECT_EQ(RunPassive(*client, "LIST").Data,
              folderLine(Home("sub"), RecentDate(m_subTime), ".") +
                  folderLine(Home(), oldDate, "..") +
                  "-rwxrwxrw-   1 bob      None              5 Jan  2  2020 inner.txt\r\n");
    EXPECT_EQ(RunPassive(*client, "NLST").Data, "inner.txt\r\n");
    // An empty folder lists its own two entries and nothing after them.
    EXPECT_EQ(Ask(*client, "CWD /empty"), "250 Directory changed to /empty");
    EXPECT_EQ(RunPassive(*client, "LIST").Data,
              folderLine(Home("empty"), oldDate, ".") + folderLine(Home(), oldDate, ".."));
    EXPECT_EQ(RunPassive(*client, "NLST").Data, "");
}

// A client that resets the data connection gets the listing's failure, and
// the session goes on.
TEST_F(ListingTest, AListingTheClientResetsEndsWithAFailure) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    for (const char* command : {"LIST", "NLST", "LIST nosuch"}) {
        SCOPED_TRACE(command);
        DataSocket data = Passive(*client);
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        data.Close();
        EXPECT_EQ(Ask(*client, command), "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "426 Data Transfer failed");
        ExpectInStep(*client);
    }
}

// A client that pauses while a long listing comes, for longer than a second
// but within the stall limit (both made shorter), still gets the whole
// listing: its sends wait as a download's do.
TEST_F(ListingTest, AClientPausingWithinTheStallLimitGetsTheWholeListing) {
    // Far more than the socket buffers of a small receive window hold.
    const std::string stem(200, 'n');
    constexpr int kEntries = 2000;
    for (int i = 0; i < kEntries; ++i)
        WriteFile(Home("many/" + stem + std::to_string(i)), "");
    AddUser("bob", "secret");
    const auto stallLimit = ScaledWait(10000);
    const auto pause = std::chrono::milliseconds(2500);
    StartEngine(true, [stallLimit](EngineContext& context) {
        context.DownloadStallMs = static_cast<int>(stallLimit.count());
    });
    auto client = LoggedIn();
    for (const char* command : {"LIST /many", "NLST /many"}) {
        SCOPED_TRACE(command);
        DataSocket data = Passive(*client, 4096);
        EXPECT_EQ(Ask(*client, command), "150 Opening ASCII mode data connection for /bin/ls");
        std::string received = data.ReadSome(64 * 1024);
        // The client's pause is what is tested, not a wait for the server.
        std::this_thread::sleep_for(pause);
        received += data.ReadAll();
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        // Each listing begins with the folder's "." and "..".
        EXPECT_EQ(Lines(received).size(), static_cast<std::size_t>(kEntries) + 2);
    }
}

TEST_F(ListingTest, FoldersListTheirEntries) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    const std::vector<std::string> atRoot = {".",        "..",  ".hidden", "a.txt",
                                             "link.txt", "sub", "sublink"};
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST").Data, true), atRoot);
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST -la").Data, true), atRoot);
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST *.txt").Data, true),
              (std::vector<std::string>{"a.txt", "link.txt"}));
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST").Data, false),
              (std::vector<std::string>{".", "..", ".hidden", "a.txt", "link.txt"}));
    // In a subfolder "." and ".." are ordinary folders; NLST leaves them out.
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST -l sub/").Data, true),
              (std::vector<std::string>{".", "..", "inner.txt"}));
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST -a sub/.").Data, true),
              (std::vector<std::string>{".", "..", "inner.txt"}));
    // At the home root the found "." and ".." are always named.
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST sub/").Data, false),
              (std::vector<std::string>{".", "..", "inner.txt"}));
    EXPECT_EQ(Ask(*client, "CWD sub"), "250 Directory changed to sub");
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST").Data, false),
              (std::vector<std::string>{"inner.txt"}));

    // The root's "." is shown with the home's own status and today's date.
    EXPECT_EQ(Ask(*client, "CWD /"), "250 Directory changed to /");
    for (const auto& line : Lines(RunPassive(*client, "LIST").Data)) {
        if (NameOf(line) == ".") {
            EXPECT_EQ(line.substr(0, 44), "drwxrwxrwx   3 bob      None              0 ");
            EXPECT_EQ(line.substr(44, 12),
                      RecentDate(std::time(nullptr)).substr(0, 6) + line.substr(50, 6));
        }
    }

    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_HIDE_HIDDEN_FILES);
    });
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST").Data, false),
              (std::vector<std::string>{".", "..", "a.txt", "link.txt"}));
}

// A folder named without a trailing separator lists its contents, exactly as
// with one; a wildcard, a file, a link and a missing name do not.
TEST_F(ListingTest, AFolderNamedWithoutASeparatorListsItsContents) {
    ::chmod(Home("sub/inner.txt").c_str(), 0644);
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    const std::vector<std::string> home = {".",        "..",  ".hidden", "a.txt",
                                           "link.txt", "sub", "sublink"};
    const std::vector<std::string> sub = {".", "..", "inner.txt"};
    struct Row {
        const char* command;
        const char* sameAs;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"LIST sub", "LIST sub/", sub},
        {"LIST -l sub", "LIST -l sub/", sub},
        {"LIST /sub", "LIST /sub/", sub},
        {"LIST \\sub", "LIST \\sub\\", sub},
        {"LIST sub/.", "LIST sub/", sub},
        {"LIST -a sub/.", "LIST sub/", sub},
        {"LIST .", "LIST", home},
        {"LIST /.", "LIST /", home},
        {"LIST -l .", "LIST -l", home},
        {"LIST sub/..", "LIST", home},
        {"NLST sub", "NLST sub/", sub},
        {"NLST /sub", "NLST sub/", sub},
        {"NLST .", "NLST", {".", "..", ".hidden", "a.txt", "link.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const bool longLines = row.command[0] == 'L';
        const auto result = RunPassive(*client, row.command);
        EXPECT_EQ(result.Opening, "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
        EXPECT_EQ(SortedNames(result.Data, longLines), row.names) << result.Data;
        EXPECT_EQ(SortedNames(RunPassive(*client, row.sameAs).Data, longLines), row.names);
        EXPECT_EQ(result.Data.substr(result.Data.size() - 2), "\r\n");
        EXPECT_EQ(result.Data.find("\r\n\r\n"), std::string::npos) << result.Data;
    }
    // The entries' lines are those of the folder's own listing.
    auto innerLine = [&](const char* command) {
        for (const auto& line : Lines(RunPassive(*client, command).Data))
            if (NameOf(line) == "inner.txt")
                return line;
        return std::string();
    };
    const std::string inner = innerLine("LIST sub");
    EXPECT_EQ(inner.substr(0, 44), "-rwxrwxrw-   1 bob      None              5 ");
    EXPECT_EQ(inner, innerLine("LIST sub/"));

    // Below the home root "." and ".." are the folder's own entries, with
    // their real dates, and NLST leaves them out.
    EXPECT_EQ(Ask(*client, "CWD sub"), "250 Directory changed to sub");
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST .").Data, true), sub);
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST .").Data, false),
              (std::vector<std::string>{"inner.txt"}));
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST ..").Data, true), home);
    bool dated = false;
    for (const auto& line : Lines(RunPassive(*client, "LIST /sub").Data))
        if (NameOf(line) == ".") {
            EXPECT_EQ(line.substr(44, 12), RecentDate(m_subTime));
            dated = true;
        }
    EXPECT_TRUE(dated);
    EXPECT_EQ(RunPassive(*client, "LIST ../..").Opening,
              "501 Syntax error in parameters or arguments.");

    // The hidden-files setting hides a folder's hidden entries, named either way.
    WriteFile(Home("sub/.secret"), "s");
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_HIDE_HIDDEN_FILES);
    });
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST /sub").Data, false),
              (std::vector<std::string>{"inner.txt"}));
}

// With the link right, a link to a folder inside the home is listed with
// type 'l', the folder's status and the rights of the folder's own rule; the
// path walk still never enters it. Without the right it is left out.
TEST_F(ListingTest, ALinkToAFolderIsListedAsOneAndNeverEntered) {
    AddUser("bob", "secret", [this](CUser& user) {
        CUserDirItem sub;
        sub.Path = Home("sub");
        sub.State = DIR_LIST | DIR_CHDIR;
        user.DirItems.push_back(sub);
    });
    StartEngine();
    auto client = LoggedIn();
    const std::string linkLine =
        "lr-x---rwx   2 bob      None              0 " + RecentDate(m_subTime) + " sublink";
    EXPECT_EQ(RunPassive(*client, "LIST sublink").Data, linkLine + "\r\n");
    const auto lines = Lines(RunPassive(*client, "LIST").Data);
    EXPECT_NE(std::find(lines.begin(), lines.end(), linkLine), lines.end());
    const auto names = SortedNames(RunPassive(*client, "NLST").Data, false);
    EXPECT_EQ(std::find(names.begin(), names.end(), "sublink"), names.end());
    EXPECT_EQ(Ask(*client, "CWD sublink"), "550 CWD command failure.");
    EXPECT_EQ(Ask(*client, "CWD sublink/"), "550 CWD command failure.");
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"/\" is current directory.");

    ChangeSettings([this](CSettingsSnapshot& settings) {
        CUserDirItem home;
        home.Path = Home();
        home.SetRight(0, DIR_LINK);
        settings.Users.FindUser("bob")->DirItems.push_back(home);
    });
    EXPECT_EQ(RunPassive(*client, "LIST sublink").Data, "");
    const auto unlinked = SortedNames(RunPassive(*client, "LIST").Data, true);
    EXPECT_EQ(std::find(unlinked.begin(), unlinked.end(), "sublink"), unlinked.end());
}

TEST_F(ListingTest, RightsHideFilesAndLinks) {
    AddUser("bob", "secret", [this](CUser& user) {
        CUserDirItem home;
        home.Path = Home();
        home.State = DIR_READ | DIR_CHDIR; // neither LIST nor LINK
        user.DirItems.push_back(home);
    });
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST").Data, true),
              (std::vector<std::string>{".", "..", "sub"}));
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST").Data, false),
              (std::vector<std::string>{".", ".."}));
    // The folder line shows the rule that decides it: no rule for sub, so all.
    std::string subLine;
    for (const auto& line : Lines(RunPassive(*client, "LIST").Data))
        if (NameOf(line) == "sub")
            subLine = line;
    EXPECT_EQ(subLine.substr(0, 10), "drwxrwxrwx");
    const auto dots = Lines(RunPassive(*client, "LIST").Data);
    for (const auto& line : dots) {
        if (NameOf(line) == ".") {
            EXPECT_EQ(line.substr(0, 7), "d--x---"); // the home's rule: CHDIR only
        }
    }
    // The home named as a folder is checked as the home listing is.
    EXPECT_EQ(SortedNames(RunPassive(*client, "LIST .").Data, true),
              (std::vector<std::string>{".", "..", "sub"}));
    EXPECT_EQ(SortedNames(RunPassive(*client, "NLST /.").Data, false),
              (std::vector<std::string>{".", ".."}));
}

TEST_F(ListingTest, TheRootsLineShowsTheHomesOwnRule) {
    // Read and list only, for the home itself: the rule does not reach below.
    AddUser("bob", "secret", [this](CUser& user) {
        CUserDirItem home;
        home.Path = Home();
        home.State = DIR_READ | DIR_LIST;
        user.DirItems.push_back(home);
    });
    StartEngine();
    auto client = LoggedIn();
    std::string dotLine;
    for (const auto& line : Lines(RunPassive(*client, "LIST").Data))
        if (NameOf(line) == ".")
            dotLine = line;
    ASSERT_EQ(dotLine.substr(0, 7), "dr-----");
    // The home named as a folder lists it: its "." line is the same one.
    const auto names = SortedNames(RunPassive(*client, "LIST").Data, true);
    for (const char* command : {"LIST .", "LIST /.", "LIST sub/..", "LIST -l ."}) {
        SCOPED_TRACE(command);
        const auto data = RunPassive(*client, command).Data;
        EXPECT_EQ(SortedNames(data, true), names);
        for (const auto& line : Lines(data)) {
            if (NameOf(line) == ".") {
                EXPECT_EQ(line.substr(0, 10), dotLine.substr(0, 10));
            }
        }
    }
}

TEST_F(ListingTest, TheWorkingPathIsTheListedFolder) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    struct Row {
        const char* command;
        std::string folder;
    };
    const Row rows[] = {
        {"LIST", Home()},           {"NLST *.txt", Home()},
        {"LIST sub/", Home("sub")}, {"LIST -l sub/*.txt", Home("sub")},
        {"NLST sub/", Home("sub")}, {"LIST a.txt", Home()},
        {"LIST .", Home()},         {"LIST sub", Home("sub")},
        {"NLST /sub", Home("sub")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(RunPassive(*client, row.command).Final, "226 Data transfer successfully.");
        EXPECT_EQ(session->Status().WorkingPath(), row.folder);
        EXPECT_EQ(session->Status().WorkingFolder(), row.folder);
    }
}

TEST_F(ListingTest, VirtualFoldersComeFirstAtTheRoot) {
    fs::create_directories(m_outside.file("music"));
    ::chmod(m_outside.file("music").c_str(), 0700);
    SetModifiedTime(m_outside.file("music"), kOldTime);
    AddUser("bob", "secret", [this](CUser& user) {
        user.SetVirtualDirOn(1);
        user.VirtualDir = {m_outside.file("music"), "/x", m_outside.file("missing")};
    });
    StartEngine();
    auto client = LoggedIn();
    const auto lines = Lines(RunPassive(*client, "LIST sub/").Data);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "drwxrwxrwx   1 bob      None              0 Jan  2  2020 VTUAL:music");
    EXPECT_EQ(NameOf(lines[1]).rfind("VTUAL:", 0), std::string::npos);
    EXPECT_EQ(Lines(RunPassive(*client, "LIST sub").Data)[0], lines[0]);
    EXPECT_EQ(Ask(*client, "CWD sub"), "250 Directory changed to sub");
    EXPECT_EQ(Lines(RunPassive(*client, "LIST").Data)[0].find("VTUAL:"), std::string::npos);
}

// Patterns that once backtracked for hours are answered at once: the reply
// arrives within the usual wait.
TEST_F(ListingTest, WildcardsThatOnceTookHoursAreAnswered) {
    const std::string longName(200, 'a');
    WriteFile(Home(longName), "x");
    WriteFile(Home(std::string(43, 'b') + "c"), "x");
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    struct Row {
        const char* name;
        std::string command;
        std::string data;
    };
    const Row rows[] = {
        {"star_question_pairs", "NLST " + Repeated("*?", 2000), ""},
        {"star_question_pairs_then_a_letter", "NLST " + Repeated("*?", 20) + "#", ""},
        {"star_letter_pairs", "NLST " + Repeated("*a", 100) + "*b", ""},
        {"star_letter_pairs_that_fit", "NLST " + Repeated("*a", 100) + "*", longName + "\r\n"},
        {"long_form", "LIST " + Repeated("*a", 1999) + "*b", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = RunPassive(*client, row.command);
        EXPECT_EQ(result.Opening, "150 Opening ASCII mode data connection for /bin/ls");
        if (row.command[0] == 'N') {
            EXPECT_EQ(result.Data, row.data);
        } else {
            EXPECT_EQ(Lines(result.Data).size(), 2u) << result.Data; // the no-match lines
        }
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
    }
}

// A listing the client does not read from: enough lines to fill every
// buffer between the two ends, so the server waits on its sends.
class StalledListingTest : public ListingTest {
protected:
    static constexpr int kFiles = 6000;
    static constexpr int kSmallBuffer = 4096;

    void SetUp() override {
        ListingTest::SetUp();
        fs::create_directories(Home("many"));
        for (int i = 0; i < kFiles; ++i)
            WriteFile(Home(FormatText("many/%06d-%s", i, std::string(80, 'n').c_str())), "");
        AddUser("bob", "secret");
        StartEngine();
    }
    // A logged-in client whose LIST of the large folder has begun, with
    // its data connection left unread.
    std::unique_ptr<RawClient> StalledListing(DataSocket& data) {
        auto client = LoggedIn();
        data = Passive(*client, kSmallBuffer);
        EXPECT_EQ(Ask(*client, "LIST many/"), "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_FALSE(data.ReadSome(1).empty());
        return client;
    }
};

// ABOR and QUIT end a listing the client has stopped reading: the listing
// answers 426, then the command its own reply.
TEST_F(StalledListingTest, AborAndQuitEndIt) {
    struct Row {
        const char* name;
        const char* command;
        const char* reply;
    };
    const Row rows[] = {
        {"abor", "ABOR", "226 Abort successful."},
        {"abor_lower_case", "abor", "226 Abort successful."},
        // Telnet's interrupt pairs (IAC IP, IAC DM) in front, as clients send
        // them: bytes from 0x80 up.
        {"telnet_interrupt_then_abor",
         "\xFF\xF4\xFF\xF2"
         "ABOR",
         "226 Abort successful."},
        {"quit", "QUIT", "221 Connection Closed. Bye."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DataSocket data;
        auto client = StalledListing(data);
        ASSERT_TRUE(client->Send(std::string(row.command) + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  "426 Transfer aborted. Data connection closed.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
    }
    // Another command waiting meanwhile ends nothing: it is answered after
    // the whole listing. So does a line the session itself would not run as
    // ABOR: an IAC that starts no interrupt pair stays in the command word.
    const Row others[] = {
        {"noop", "NOOP", "200 NOOP command successful."},
        {"iac_nop_then_abor",
         "\xFF\xF1"
         "ABOR",
         "500 Syntax error, command unrecognized."},
    };
    for (const auto& row : others) {
        SCOPED_TRACE(row.name);
        DataSocket data;
        auto client = StalledListing(data);
        ASSERT_TRUE(client->Send(std::string(row.command) + "\r\n"));
        const auto rest = data.ReadToClose();
        ASSERT_TRUE(rest);
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
    }
}

// What ends a listing is read as the session reads its lines: with the text
// held from before the listing in front. A held "AB" that "OR" completes ends
// it; a held "ABOR " that the rest makes longer than a line may be is thrown
// away as over-long, so the listing goes on to its end and the line is
// answered as over-long, not as ABOR.
TEST_F(StalledListingTest, AStopIsReadWithTheTextHeldBeforeIt) {
    struct Row {
        const char* name;
        std::string held; // sent with the LIST, no line end
        std::string rest; // sent while the listing stalls
        bool ends;
        const char* reply;
    };
    const Row rows[] = {
        {"held_start_of_abor", "AB", "OR\r\n", true, "226 Abort successful."},
        {"held_abor_made_overlong", "ABOR " + std::string(4000, 'x'),
         std::string(200, 'y') + "\r\n", false, "500 Syntax error, command unrecognized."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = LoggedIn();
        DataSocket data = Passive(*client, kSmallBuffer);
        ASSERT_TRUE(client->Send("LIST many/\r\n" + row.held));
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_FALSE(data.ReadSome(1).empty());
        ASSERT_TRUE(client->Send(row.rest));
        if (row.ends) {
            EXPECT_EQ(client->ReadLine().value_or("<none>"),
                      "426 Transfer aborted. Data connection closed.");
        } else {
            // Time for the stalled listing to look at the line (it looks
            // every 20 ms) before it is let go on.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ASSERT_TRUE(data.ReadToClose());
            EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        }
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
    }
}

// A kick and the engine's end (the program's exit, on SIGTERM as well) end
// a listing the client has stopped reading.
TEST_F(StalledListingTest, KickAndExitEndIt) {
    DataSocket kickedData;
    auto kicked = StalledListing(kickedData);
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    ASSERT_TRUE(m_engine->Clients().RemoveClient(session.get()));
    EXPECT_TRUE(kicked->WaitClosed());

    DataSocket data;
    auto client = StalledListing(data);
    auto ended = std::async(std::launch::async, [this] { m_engine.reset(); });
    EXPECT_EQ(ended.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(client->WaitClosed());
}

} // namespace
} // namespace bv::test
