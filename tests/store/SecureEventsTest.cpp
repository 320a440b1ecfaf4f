/*
 * Tests the security-event definitions kept by CSecureManager: the built-in set, the binary
 * SecureManager.conf file, the INI profile form, lookup by id, and copying. Tables of the expected
 * built-ins and a small byte builder let the file be checked byte by byte without the store's own
 * writer. A fill helper makes every field differ from the built-ins, so a round trip that drops a
 * field shows up. The INI tests point the global profile path at a temporary file and reset the
 * profile after each write, so every read sees the text on disk.
 */
#include <gtest/gtest.h>

#include "FileBytes.h"
#include "TempDir.h"
#include "store/Profile.h"
#include "store/SecureEvents.h"
#include "store/StoreGlobals.h"

using namespace bv;

namespace {

// The built-in set as the program must ship it, written out independently of
// the store's own table.
struct Builtin {
    WORD id;
    // In every row the low nibble is 1, 2, 4 or 8, by category. FillCustom adds the sound pair
    // 0x50, which turns 0x21 into 0x71.
    DWORD flags;
    const char* name;
    const char* text;
};

// Slots are compared by position, so order matters. 0x109 sits before 0x108, and the INI test
// expects SecureEventID[8]=264, which is 0x108.
const Builtin kServer[] = {
    {0x101, 0x51, "임시 BlackList", "임시 BlackList에 등록된 사용자가 로그인 하려고 했습니다."},
    {0x102, 0x21, "계정이 없는 자의 접근", "계정이 없는 자가 로그인하려고 했습니다."},
    {0x103, 0x01, "알 수 없는 명령어", "사용자가 알 수 없는 명령을 보내왔습니다."},
    {0x104, 0x21, "암호 오류",
     "사용자가 입력한 암호가 틀렸습니다.\r\n계속 시도하면 적절한 조치를 취하세요."},
    {0x105, 0x21, "접속 제한 초과", "최대 접속 인원을 초과한 접속 시도가 있었습니다."},
    {0x106, 0x21, "서버 <-> 서버 파일이동", "FTP서버와 FTP서버간의 이 파일 이동을 요구 했습니다."},
    {0x107, 0x01, "Passive 모드 이용", "Passive 모드를 요구 했습니다."},
    {0x109, 0x21, "IP 접근제한 위반", "IP 접근제한에 해당하는 사용자가 로그인 하려고 했습니다."},
    {0x108, 0x01, "시스템 함수 실패",
     "서버 운영을 위해 시스템함수를 호출했으나 오류가 발생했습니다."},
};
// Eleven ids, 0x201 to 0x20B. FindEvent and IsValidID accept these for the 0x2 high byte.
const Builtin kGroup[] = {
    {0x201, 0x52, "그룹으로 들어감(login)", "사용자가 그룹으로 들어 갔습니다."},
    {0x202, 0x52, "그룹에서 나감(logout)", "사용자가 그룹에서 나갔습니다."},
    {0x203, 0x02, "파일 업로드", "사용자가 그룹에서 파일 업로드를 했습니다."},
    {0x204, 0x02, "파일 다운로드", "사용자가 그룹에서 파일 다운로드를 했습니다."},
    {0x205, 0x02, "파일 추가", "사용자가 그룹에서 기존 파일에 추가 작업을 했습니다."},
    {0x206, 0x02, "파일/폴더 삭제", "사용자가 그룹에서 파일이나 폴더를 삭제 했습니다."},
    {0x207, 0x52, "접속 제한 초과", "그룹으로 최대 접속 인원을 초과한 접속 시도가 있었습니다."},
    {0x208, 0x22, "폴더 용량 초과",
     "그룹에서 폴더 용량 제한을 초과한 파일 작업 시도가 있었습니다."},
    {0x209, 0x22, "폴더 속성 위반", "그룹에서 폴더 속성 위반한 작업 시도가 있었습니다."},
    {0x20A, 0x22, "파일 속성 위반", "그룹에서 파일 속성 위반한 작업 시도가 있었습니다."},
    {0x20B, 0x22, "IP 접근제한 위반",
     "IP 접근제한에 해당하는 사용자가 그룹으로 로그인 하려고 했습니다."},
};
// Thirteen ids, 0x301 to 0x30D. The damaged-file test counts three of them to find where the
// fourth record starts.
const Builtin kUser[] = {
    {0x301, 0x54, "접속(login)", "사용자가 접속(login) 했습니다."},
    {0x302, 0x54, "접속해제(logout)", "사용자가 접속해제(logout) 했습니다."},
    {0x303, 0x04, "파일 업로드", "사용자가 파일 업로드를 했습니다."},
    {0x304, 0x04, "파일 다운로드", "사용자가 파일 다운로드를 했습니다."},
    {0x305, 0x04, "파일 추가", "사용자가 기존 파일에 추가 작업을 했습니다."},
    {0x306, 0x04, "파일/폴더 삭제", "사용자가 파일이나 폴더를 삭제 했습니다."},
    {0x307, 0x54, "접속 제한 초과", "최대 접속 인원을 초과한 접속 시도가 있었습니다."},
    {0x308, 0x24, "폴더 용량 초과", "폴더 용량 제한을 초과한 파일 작업 시도가 있었습니다."},
    {0x309, 0x24, "폴더 속성 위반", "폴더 속성 위반한 작업 시도가 있었습니다."},
    {0x30A, 0x24, "파일 속성 위반", "파일 속성 위반한 작업 시도가 있었습니다."},
    {0x30B, 0x24, "IP 접근제한 위반", "IP 접근제한에 해당하는 사용자가 로그인 하려고 했습니다."},
    {0x30C, 0x54, "IP 단위 접속 제한 초과", "동일 IP로 접속 가능한 제한을 위반했습니다."},
    {0x30D, 0x24, "계정 용량 초과", "계정에 할당된 용량 제한을 위반했습니다."},
};
// Twelve ids, 0x401 to 0x40C.
const Builtin kOther[] = {
    {0x401, 0x58, "Home으로 들어감(login)", "다른 사용자 Home으로 들어갔습니다(login)."},
    {0x402, 0x58, "Home에서 나옴(logout)", "다른 사용자Home에서 나왔습니다(logout)."},
    {0x403, 0x08, "파일 업로드", "다른 사용자Home에 파일 업로드를 했습니다."},
    {0x404, 0x08, "파일 다운로드", "다른 사용자Home에서 파일 다운로드를 했습니다."},
    {0x405, 0x08, "파일 추가", "다른 사용자Home에서  기존 파일에 추가 작업을 했습니다."},
    {0x406, 0x08, "파일/폴더 삭제", "다른 사용자Home에서 파일이나 폴더를 삭제 했습니다."},
    {0x407, 0x58, "접속 제한 초과",
     "다른 사용자Home에 최대 접속 인원을 초과한 접속 시도가 있었습니다."},
    {0x408, 0x28, "폴더 용량 초과",
     "다른 사용자Home에서 폴더 용량 제한을 초과한 파일 작업 시도가 있었습니다."},
    {0x409, 0x28, "폴더 속성 위반", "다른 사용자Home에서 폴더 속성 위반한 작업 시도가 있었습니다."},
    {0x40A, 0x28, "파일 속성 위반", "다른 사용자Home에서 파일 속성 위반한 작업 시도가 있었습니다."},
    {0x40B, 0x58, "IP 접근제한 위반",
     "다른 사용자Home에 IP 접근제한에 해당하는 사용자가 로그인 하려고 했습니다."},
    {0x40C, 0x28, "계정 용량 초과", "계정에 할당된 용량 제한을 위반했습니다."},
};

struct CategoryTable {
    const char* name;
    const Builtin* rows;
    std::size_t count;
};
// Indexed by the same c that is passed to CSecureManager::Category(c). The order server, group,
// user, other must therefore match that type's values.
const CategoryTable kTables[] = {
    {"server", kServer, std::size(kServer)},
    {"group", kGroup, std::size(kGroup)},
    {"user", kUser, std::size(kUser)},
    {"other", kOther, std::size(kOther)},
};

// Builds expected file bytes without the archive writer.
struct Bytes {
    std::string s;
    Bytes& raw(std::string_view bytes) {
        s += bytes;
        return *this;
    }
    // Writes four bytes, least significant first, so 0x51 becomes 51 00 00 00.
    Bytes& num(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // Writes two bytes, little-endian, so id 0x101 becomes 01 01.
    Bytes& word(std::uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
        return *this;
    }
    // Writes one length byte when the text is under 255 bytes. Otherwise it writes 0xFF followed
    // by a 16-bit length, so the 300-plus-byte EventText from FillCustom takes the long form.
    Bytes& text(std::string_view t) {
        if (t.size() < 255) {
            s += static_cast<char>(t.size());
        } else {
            s += '\xFF';
            word(static_cast<std::uint16_t>(t.size()));
        }
        s += t;
        return *this;
    }
    // Field order of one stored event: flags, id, name, sound file, sound value, text colour,
    // background colour, font size, delay, font name, event text.
    Bytes& record(const CSecureEvent& e) {
        num(e.nFlags).word(e.SecureEventID).text(e.EventName).text(e.SndFileName);
        num(static_cast<std::uint32_t>(e.SndDefValue)).num(e.TextColor).num(e.BGColor);
        num(static_cast<std::uint32_t>(e.FontSize)).num(static_cast<std::uint32_t>(e.DelayTime));
        return text(e.FontName).text(e.EventText);
    }
};

// The explicit length 19 keeps everything after the embedded zero byte, where the literal alone
// would stop. Offsets 12 to 14 hold the format version 1.0.3, as Header() in the server tests
// spells out.
const std::string kHeader("Brevaned\0\r\n\xFF\x01\x00\x03\x83\x08\x00\x00", 19);

// Only the four identity fields are set, so the rest must equal a fresh event's defaults: sound
// value 158, colours 0 and 0xFFFFFF, size 10, delay 2, font Arial, no sound file.
CSecureEvent Expected(const Builtin& b) {
    CSecureEvent e;
    e.nFlags = b.flags;
    e.SecureEventID = b.id;
    e.EventName = b.name;
    e.EventText = b.text;
    return e;
}

// A wrong list size makes ASSERT_EQ return from this helper, so the categories after it go
// unchecked. The trace still names the failing category.
void ExpectBuiltinSet(const CSecureManager& m) {
    for (int c = 0; c < CSecureManager::kCategoryCount; ++c) {
        const CategoryTable& table = kTables[c];
        SCOPED_TRACE(table.name);
        const auto& list = m.List(CSecureManager::Category(c));
        ASSERT_EQ(list.size(), table.count);
        for (std::size_t i = 0; i < table.count; ++i)
            EXPECT_EQ(*list[i], Expected(table.rows[i])) << "slot " << i;
    }
}

// A manager whose every definition differs from the built-in one.
void FillCustom(CSecureManager& m) {
    // The INI form writes this switch as SelCustomEvent=00000002.
    m.SelCustomEvent = SCE_POPUP;
    for (int c = 0; c < CSecureManager::kCategoryCount; ++c) {
        const CategoryTable& table = kTables[c];
        for (std::size_t i = 0; i < table.count; ++i) {
            auto e = std::make_unique<CSecureEvent>(Expected(table.rows[i]));
            // This makes the built-in 0x21 into 0x71, as the INI test expects for nFlags[1].
            e->nFlags |= SEF_DEF_SOUND | SEF_SOUND;
            e->SndFileName = "/usr/share/sounds/alert" + std::to_string(i) + ".wav";
            // Alternates 159 and 160 so that neighbouring slots differ. Slot 1 gives the
            // SndDefValue[1]=160 checked in the INI.
            e->SndDefValue = 159 + static_cast<int>(i % 2);
            e->TextColor = 0x0000FF;
            e->BGColor = 0x102030;
            // Gives 12, 13, 14 and 15 by category. The copy test relies on 12 for server id 0x101.
            e->FontSize = 12 + c;
            e->DelayTime = 6;
            e->FontName = "Noto Sans CJK KR";
            // The text is over 255 bytes and holds a CR LF, which exercises both the long length
            // form and the INI line-break conversion.
            e->EventText = "첫 줄\r\n둘째 줄 " + std::string(300, 'x');
            m.List(CSecureManager::Category(c)).push_back(std::move(e));
        }
    }
}

} // namespace

TEST(SecureEvents, FirstLoadGivesBuiltinsAndTheirFileIsByteExact) {
    TempDir dir;
    CSecureManager m;
    // With no file the load fails, yet it leaves the built-in set in place.
    EXPECT_FALSE(m.Load2File(dir.path()));
    EXPECT_EQ(m.LastError, "'" + dir.file("SecureManager.conf") + "', Open false");
    ExpectBuiltinSet(m);
    const CSecureEvent* blacklist = m.FindEvent(SEID_SERVER_BLACKLIST);
    ASSERT_NE(blacklist, nullptr);
    EXPECT_EQ(blacklist->nFlags, 0x51u);
    EXPECT_EQ(blacklist->EventName, "임시 BlackList");

    ASSERT_TRUE(m.Save2File(dir.path()));
    Bytes expected;
    // After the header comes the 32-bit switch word, which is 3 for a fresh manager, the same
    // value the empty-INI test sees. Then every record follows with the built-in defaults.
    expected.raw(kHeader).num(3);
    for (const CategoryTable& table : kTables) {
        for (std::size_t i = 0; i < table.count; ++i) {
            const Builtin& b = table.rows[i];
            expected.num(b.flags).word(b.id).text(b.name).text("");
            expected.num(158).num(0).num(0xFFFFFF).num(10).num(2).text("Arial").text(b.text);
        }
    }
    std::string written = ReadBytes(dir.file("SecureManager.conf"));
    EXPECT_EQ(written.size(), expected.s.size());
    EXPECT_EQ(written, expected.s);
    // Spot checks of the layout: the switches right after the header, then the
    // first record's flag word and id.
    ASSERT_GT(written.size(), 30u);
    // Offset 19 is just past the 19-byte header. Offset 23 starts the first record: flags 0x51,
    // then id 0x101.
    EXPECT_EQ(written.substr(19, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(written.substr(23, 6), std::string("\x51\x00\x00\x00\x01\x01", 6));
}

TEST(SecureEvents, SaveWritesEveryDefinitionInListOrder) {
    TempDir dir;
    CSecureManager m;
    m.SetDefaultServerEvents();
    m.SetDefaultGroupEvents();
    m.SetDefaultUserEvents();
    m.SetDefaultOtherEvents();
    // Swapping two slots shows that the file keeps list order and does not sort by id.
    std::swap(m.ServerEvents[0], m.ServerEvents[1]);
    ASSERT_TRUE(m.Save2File(dir.path()));
    CSecureManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_TRUE(read.StoredFieldsEqual(m));
    EXPECT_EQ(read.ServerEvents[0]->SecureEventID, SEID_SERVER_NO_ACCOUNT);
    EXPECT_EQ(read.ServerEvents[1]->SecureEventID, SEID_SERVER_BLACKLIST);

    // Each category's own members write and read its records alone.
    CArchiveWriter out;
    m.SaveUserEvents(out);
    CArchiveReader in(out.Bytes());
    CSecureManager users;
    EXPECT_TRUE(users.LoadUserEvents(in));
    // A Remaining() of 0 means LoadUserEvents consumed exactly what SaveUserEvents wrote.
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(users.UserEvents.size(), 13u);
    // The other lists stay empty, because only the user list is read.
    EXPECT_TRUE(users.ServerEvents.empty());

    // The file has no counts: a slot the manager lacks is written as its
    // built-in definition, so the file always reads back.
    CSecureManager empty;
    ASSERT_TRUE(empty.Save2File(dir.path()));
    CSecureManager back;
    EXPECT_TRUE(back.Load2File(dir.path()));
    ExpectBuiltinSet(back);
}

TEST(SecureEvents, FileRoundTripKeepsEveryField) {
    TempDir dir;
    CSecureManager written;
    FillCustom(written);
    ASSERT_TRUE(written.Save2File(dir.path()));
    CSecureManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_TRUE(read.StoredFieldsEqual(written));
    // The load also keeps the header it read.
    EXPECT_EQ(read.Header[0], 'B');
    EXPECT_EQ(read.FindEvent(SEID_USER_LOGIN)->EventText,
              "첫 줄\r\n둘째 줄 " + std::string(300, 'x'));
}

TEST(SecureEvents, DamagedFileRecoversBuiltinsForWhatCouldNotBeRead) {
    TempDir dir;
    CSecureManager custom;
    FillCustom(custom);
    ASSERT_TRUE(custom.Save2File(dir.path()));
    const std::string good = ReadBytes(dir.file("SecureManager.conf"));

    // Where the fourth user record starts, counted independently.
    std::size_t offset = 23;
    // Adds up the sizes of the 9 server records, the 11 group records and the first 3 user
    // records, each rebuilt with the test's byte builder.
    for (std::size_t i = 0; i < 9 + 11 + 3; ++i) {
        const auto& list = i < 9    ? custom.ServerEvents
                           : i < 20 ? custom.GroupEvents
                                    : custom.UserEvents;
        std::size_t index = i < 9 ? i : i < 20 ? i - 9 : i - 20;
        offset += Bytes().record(*list[index]).s.size();
    }

    // Header, switch word, flags 0x51 and id 0x101, then a name length far larger than the bytes
    // that follow.
    std::string hugeText = kHeader + std::string("\x03\x00\x00\x00\x51\x00\x00\x00\x01\x01", 10) +
                           std::string("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7);
    std::string otherName = good;
    // One changed byte at the start of the program name makes the header foreign.
    otherName[0] = 'X';

    enum Kept { kAllBuiltin, kServerAndGroupFromFile };
    struct Row {
        const char* name;
        std::string bytes;
        Kept kept;
    } rows[] = {
        {"empty file", "", kAllBuiltin},
        {"cut inside the header", good.substr(0, 10), kAllBuiltin},
        {"another program's file", otherName, kAllBuiltin},
        {"ends right after the header", good.substr(0, 19), kAllBuiltin},
        {"cut inside the switches", good.substr(0, 21), kAllBuiltin},
        {"cut inside the first record", good.substr(0, 30), kAllBuiltin},
        {"text longer than the file", hugeText, kAllBuiltin},
        {"cut inside the fourth user record", good.substr(0, offset + 7), kServerAndGroupFromFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(dir.file("SecureManager.conf"), row.bytes);
        ::unlink(dir.file("SecureManager.conf.damaged").c_str());
        // The kept-aside copy was removed just before, so the check at the end sees only the copy
        // made by this row's load.
        CSecureManager m;
        EXPECT_FALSE(m.Load2File(dir.path()));
        // Lists read in full keep the file's content. The list the cut falls in, and every list
        // after it, gets the built-ins, even for its records that were read completely. The last
        // row is cut 7 bytes into a record, leaving its flags, id and name length byte.
        if (row.kept == kAllBuiltin) {
            ExpectBuiltinSet(m);
        } else {
            EXPECT_EQ(m.SelCustomEvent, SCE_POPUP);
            ASSERT_EQ(m.ServerEvents.size(), 9u);
            ASSERT_EQ(m.GroupEvents.size(), 11u);
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_EQ(*m.ServerEvents[i], *custom.ServerEvents[i]);
            for (std::size_t i = 0; i < 11; ++i)
                EXPECT_EQ(*m.GroupEvents[i], *custom.GroupEvents[i]);
            ASSERT_EQ(m.UserEvents.size(), 13u);
            ASSERT_EQ(m.OtherEvents.size(), 12u);
            for (std::size_t i = 0; i < 13; ++i)
                EXPECT_EQ(*m.UserEvents[i], Expected(kUser[i]));
            for (std::size_t i = 0; i < 12; ++i)
                EXPECT_EQ(*m.OtherEvents[i], Expected(kOther[i]));
            // A partial load still reports why it failed.
            EXPECT_FALSE(m.LastError.empty());
        }
        // What the user may still want back is kept aside before a save replaces it.
        EXPECT_EQ(ReadBytes(dir.file("SecureManager.conf.damaged")), row.bytes);
    }
}

TEST(SecureEvents, EmptyFolderChangesNothing) {
    CSecureManager m;
    // An empty folder name fails at once and does not fill in the built-ins.
    EXPECT_FALSE(m.Load2File(""));
    EXPECT_TRUE(m.ServerEvents.empty());
    EXPECT_FALSE(m.Save2File(""));
}

TEST(SecureEvents, FindEventByCategory) {
    CSecureManager m;
    TempDir dir;
    (void)m.Load2File(dir.path());
    // The load above fails in the empty folder, but it fills in the built-ins to search.
    struct Row {
        WORD id;
        bool found;
    } rows[] = {
        {0x101, true},  {0x108, true},  {0x109, true},  {0x201, true},
        {0x20B, true},  {0x30C, true},  {0x30D, true},  {0x401, true},
        {0x40C, true},  {0x10A, false}, {0x10E, false}, {0x20C, false},
        {0x40D, false}, {0x500, false}, {0x000, false}, {0x001, false},
    };
    // The high byte picks the list and the low byte must match an id in it. 0x10A, 0x20C and 0x40D
    // lie one past their lists, and 0x500 and 0 name no list.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CSecureEvent* e = m.FindEvent(row.id);
        ASSERT_EQ(e != nullptr, row.found);
        if (e) {
            EXPECT_EQ(e->SecureEventID, row.id);
        }
    }
    // Only the list the high byte names is searched.
    m.ServerEvents.push_back(std::make_unique<CSecureEvent>());
    // 0x30F placed in the server list is never found, because its high byte 3 sends the search to
    // the user list.
    m.ServerEvents.back()->SecureEventID = 0x30F;
    EXPECT_EQ(m.FindEvent(0x30F), nullptr);
    // Empty slots are passed over.
    m.GroupEvents.insert(m.GroupEvents.begin(), nullptr);
    // A null slot at the front is passed over, and the search goes on to find 0x201.
    EXPECT_NE(m.FindEvent(0x201), nullptr);
}

TEST(SecureEvents, IsValidIDTable) {
    struct Row {
        WORD id;
        bool valid;
    } rows[] = {
        {0x101, true},  {0x109, true},   {0x201, true},   {0x20B, true},  {0x301, true},
        {0x30D, true},  {0x401, true},   {0x40C, true},   {0x100, false}, {0x10A, false},
        {0x200, false}, {0x20C, false},  {0x30E, false},  {0x40D, false}, {0x000, false},
        {0x501, false}, {0x1101, false}, {0xFF01, false},
    };
    // An id is valid when its high byte is 1 to 4 and its low byte runs from 1 up to that
    // category's count: 9, 11, 13 or 12. 0x1101 and 0xFF01 fail on the high byte.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        CSecureEventNotify n;
        n.SecureEventID = row.id;
        EXPECT_EQ(n.IsValidID(), row.valid);
    }
    // A fresh notify is zero and empty everywhere except its time, which is non-zero.
    CSecureEventNotify fresh;
    EXPECT_EQ(fresh.SecureEventID, 0);
    EXPECT_EQ(fresh.SessionID, 0u);
    EXPECT_TRUE(fresh.UserID.empty() && fresh.HostName.empty());
    EXPECT_NE(fresh.Time, 0);
}

TEST(SecureEvents, FlagsResetAndCopy) {
    CSecureEvent e;
    e.nFlags = 0x21;
    // Only 1 sets a flag; 2 clears the popup bit.
    e.SetFlag(2, SEF_POPUP);
    EXPECT_FALSE(e.IsFlag(SEF_POPUP));
    e.SetFlag(1, SEF_SOUND | SEF_DEF_SOUND);
    EXPECT_TRUE(e.IsFlag(SEF_DEF_SOUND));
    e.FontName = "Gulim";
    // Reset restores every default, the font name included.
    e.Reset();
    EXPECT_EQ(e, CSecureEvent());
    EXPECT_EQ(e.SndDefValue, 158);
    EXPECT_EQ(e.BGColor, 0xFFFFFFu);
    EXPECT_EQ(e.FontName, "Arial");

    CSecureManager source;
    FillCustom(source);
    source.SetSelCustomEvent(1, SCE_SOUND);
    CSecureManager copy;
    // Copy replaces the target's own switches and its extra slot.
    copy.SetSelCustomEvent(0, SCE_SOUND | SCE_POPUP);
    copy.ServerEvents.push_back(std::make_unique<CSecureEvent>());
    copy.Copy(source);
    EXPECT_TRUE(copy.StoredFieldsEqual(source));
    EXPECT_TRUE(copy.IsSelCustomEvent(SCE_SOUND));
    // Deep: the copy's definitions are its own.
    copy.FindEvent(0x101)->FontSize = 40;
    EXPECT_EQ(source.FindEvent(0x101)->FontSize, 12);
    // Copying onto itself must not empty the lists; the nine server slots remain.
    copy.Copy(copy);
    EXPECT_EQ(copy.ServerEvents.size(), 9u);
}

// Points the profile at a file in a temporary folder and resets the profile before and after each
// test, so no INI state reaches another test.
class SecureEventsIni : public ::testing::Test {
protected:
    void SetUp() override {
        g_strIniPath = dir.file("brevaned.ini");
        ResetAppProfile();
    }
    void TearDown() override {
        g_strIniPath.clear();
        ResetAppProfile();
    }
    // Resetting after the write makes the next read see the new text.
    void WriteIni(const std::string& text) {
        WriteBytes(g_strIniPath, text);
        ResetAppProfile();
    }
    TempDir dir;
};

TEST_F(SecureEventsIni, RoundTripWithKeyNamesAndEventTextConversion) {
    CSecureManager written;
    FillCustom(written);
    // Mixed line ends test the EventText conversion. CR LF and LF each become a tab, a lone CR is
    // dropped, and a tab reads back as CR LF.
    written.UserEvents[0]->EventText = "one\r\ntwo\nthree\rfour";
    ASSERT_TRUE(written.Save2Registry());
    ResetAppProfile();

    std::string text = ReadBytes(g_strIniPath);
    // Each category has its own section, and each key carries the slot index in brackets. Flags
    // are eight hex digits and other numbers are decimal: SecureEventID[8]=264 is 0x108, [10]=523
    // is 0x20B, [11]=1036 is 0x40C, and BGColor 1056816 is 0x102030.
    for (const char* line :
         {"[SecureServerEvent]\n", "SelCustomEvent=00000002\n", "nFlags[1]=00000071\n",
          "SndFileName[0]=/usr/share/sounds/alert0.wav\n", "TextColor[0]=255\n",
          "BGColor[0]=1056816\n", "FontSize[0]=12\n", "DelayTime[0]=6\n",
          "FontName[0]=Noto Sans CJK KR\n", "SndDefValue[1]=160\n", "SecureEventID[8]=264\n",
          "EventName[0]=임시 BlackList\n", "[SecureGroupEvent]\n", "SecureEventID[10]=523\n",
          "[SecureUserEvent]\n", "EventText[0]=one\ttwo\tthreefour\n", "[SecureOtherEvent]\n",
          "SecureEventID[11]=1036\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    CSecureManager read;
    ASSERT_TRUE(read.Load2Registry());
    // The text expected after the read: both breaks come back as CR LF, and the lone CR stays
    // gone.
    written.UserEvents[0]->EventText = "one\r\ntwo\r\nthreefour";
    EXPECT_TRUE(read.StoredFieldsEqual(written));
}

TEST_F(SecureEventsIni, EmptyIniRebuildsIdentityButNoFlags) {
    WriteIni("");
    CSecureManager m;
    // An empty profile still loads. The switches read as 3, and every slot gets its built-in id,
    // name and text, with flags 0.
    ASSERT_TRUE(m.Load2Registry());
    EXPECT_EQ(m.SelCustomEvent, 3u);
    for (int c = 0; c < CSecureManager::kCategoryCount; ++c) {
        const CategoryTable& table = kTables[c];
        SCOPED_TRACE(table.name);
        const auto& list = m.List(CSecureManager::Category(c));
        ASSERT_EQ(list.size(), table.count);
        for (std::size_t i = 0; i < table.count; ++i) {
            CSecureEvent expected = Expected(table.rows[i]);
            expected.nFlags = 0;
            EXPECT_EQ(*list[i], expected);
        }
    }
}

TEST_F(SecureEventsIni, RecordWithoutIdOrNameIsRebuiltOthersKept) {
    WriteIni("[SecureServerEvent]\nSelCustomEvent=00000001\n"
             "nFlags[0]=00000031\nSecureEventID[0]=257\nEventName[0]=Black\nFontSize[0]=14\n"
             "nFlags[1]=00000031\nSecureEventID[1]=258\nEventName[1]=\nFontSize[1]=14\n"
             "nFlags[2]=00000031\nEventName[2]=Unknown\nFontSize[2]=14\n"
             "SecureEventID[3]=260\nEventName[3]=Password\n");
    CSecureManager m;
    ASSERT_TRUE(m.Load2Registry());
    EXPECT_EQ(m.SelCustomEvent, 1u);
    ASSERT_EQ(m.ServerEvents.size(), 9u);
    // Slot 0 has an id and a non-empty name, so it is kept as read, and no text is taken from the
    // built-in.
    EXPECT_EQ(m.ServerEvents[0]->EventName, "Black");
    EXPECT_EQ(m.ServerEvents[0]->FontSize, 14);
    EXPECT_EQ(m.ServerEvents[0]->nFlags, 0x31u);
    EXPECT_EQ(m.ServerEvents[0]->EventText, "");
    // A missing flag word reads as sound with the built-in sound.
    EXPECT_EQ(m.ServerEvents[3]->nFlags, 0x50u);
    // Slot 1's empty name and slot 2's missing id each cause that slot to be rebuilt from the
    // built-in with flags 0, which drops the FontSize of 14.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        CSecureEvent expected = Expected(kServer[i]);
        expected.nFlags = 0;
        EXPECT_EQ(*m.ServerEvents[i], expected);
    }
}

TEST_F(SecureEventsIni, FailedWriteIsReportedAndNoProfileFails) {
    CSecureManager m;
    FillCustom(m);
    // A line break inside a value fails the save. Read back, the font name is Arial and slot 0
    // keeps its saved flags, so the text after the break did not become a key.
    m.OtherEvents[2]->FontName = "Arial\nnFlags[0]=FFFFFFFF";
    EXPECT_FALSE(m.Save2Registry());
    EXPECT_EQ(m.LastError, "Write fault - registry");
    ResetAppProfile();
    CSecureManager read;
    ASSERT_TRUE(read.Load2Registry());
    EXPECT_EQ(read.OtherEvents[2]->FontName, "Arial");
    EXPECT_EQ(read.OtherEvents[0]->nFlags, m.OtherEvents[0]->nFlags);

    // With no profile path, load and save each fail with their own message, and the lists stay
    // empty.
    g_strIniPath.clear();
    ResetAppProfile();
    CSecureManager none;
    EXPECT_FALSE(none.Load2Registry());
    EXPECT_EQ(none.LastError, "Read fault - pApp == NULL");
    EXPECT_FALSE(none.Save2Registry());
    EXPECT_EQ(none.LastError, "App's NULL");
    EXPECT_TRUE(none.ServerEvents.empty());
}

TEST(SecureEvents, LoadAllAndSaveAllIncludeTheDefinitions) {
    TempDir dir;
    // With g_bIniMode set to 0 and a data folder given, the definitions go to SecureManager.conf
    // in that folder.
    g_bIniMode = 0;
    g_strDataDir = dir.path();
    // Loading fails in the empty folder, yet the global manager ends up with the built-in user
    // list.
    EXPECT_FALSE(LoadAllSettings());
    EXPECT_EQ(g_SecureManager.UserEvents.size(), 13u);
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_FALSE(ReadBytes(dir.file("SecureManager.conf")).empty());
    // Clears the global manager and data folder so that later tests start from empty.
    g_SecureManager.DeleteAllEvents();
    g_strDataDir.clear();
}
