/*
 * Renders folder-rule rights as bracketed letter strings, sets the log's starting flags, passes
 * mail passwords through the stored-text scrambler, and moves address-rule lists and log options
 * through the archive classes. Each reader takes fields in the same order its writer puts them, so
 * a field added to one must be added to the other.
 */
#include "store/Records.h"

#include <cstdio>

#include "store/StoredSecret.h"

namespace bv {
namespace {

// A set bit shows the letter and a clear bit shows '.', so each position keeps its place in the
// text.
char Letter(DWORD state, DWORD bit, char letter) {
    return (state & bit) ? letter : '.';
}

// "[I R M L][x d a w r k]" of one rights set, in the bracket style given.
std::string RightsSet(DWORD state, char open, char close) {
    std::string text;
    text += open;
    text += Letter(state, DIR_INHERIT, 'I');
    text += Letter(state, DIR_RMDIR, 'R');
    text += Letter(state, DIR_MKDIR, 'M');
    text += Letter(state, DIR_LIST, 'L');
    text += close;
    text += open;
    text += Letter(state, DIR_EXEC, 'x');
    text += Letter(state, DIR_DELETE, 'd');
    text += Letter(state, DIR_APPEND, 'a');
    text += Letter(state, DIR_WRITE, 'w');
    text += Letter(state, DIR_READ, 'r');
    text += Letter(state, DIR_LINK, 'k');
    text += close;
    return text;
}

} // namespace

std::string CGroupDirItem::GetRightsText() const {
    // Example: the group default 0x123 gives "[.][...L][...wr.]"; DIR_CHDIR (0x100) is set there
    // but has no letter, and DIR_CHMOD is not shown either.
    return std::string("[") + Letter(State, DIR_DISABLED, 'P') + "]" + RightsSet(State, '[', ']');
}

std::string CUserDirItem::GetRightsText() const {
    // The members' rights sit DIR_GROUP_SHIFT bits higher, so shifting State right puts them under
    // the same DIR_* masks; the default 0x123123 prints the same two sets again in angle brackets.
    return std::string("[") + Letter(State, DIR_DISABLED, 'P') + "]" + RightsSet(State, '[', ']') +
           RightsSet(State >> DIR_GROUP_SHIFT, '<', '>');
}

void CLogConfig::ApplyDefaultFlags() {
    // 0x33 is LOG_TIME, LOG_IP, LOG_COMMAND and LOG_REPLY; the screen copy lands at 0x33000.
    SetFileFlag(1, 0x33);
    SetScreenFlag(1, 0x33);
    Flags |= LOG_SINGLE_FILE;
}

std::string CMailConfig::ScramblePassword(std::string_view clear) {
    return ScrambleStoredText(clear);
}

std::string CMailConfig::UnscramblePassword(std::string_view stored) {
    return UnscrambleStoredText(stored);
}

void ReadIPItems(CArchiveReader& ar, std::vector<CIPItem>& items) {
    DWORD count = ar.ReadCount();
    // The failure check comes before each item, so a short file stops the loop instead of running
    // through the whole stored count.
    for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
        CIPItem item;
        ar.Read(item.Address);
        ar.Read(item.State);
        if (!ar.Failed())
            items.push_back(std::move(item));
    }
}

void WriteIPItems(CArchiveWriter& ar, const std::vector<CIPItem>& items) {
    // The count goes first because ReadIPItems takes it with ReadCount before any item.
    ar.WriteDWord(static_cast<DWORD>(items.size()));
    for (const CIPItem& item : items) {
        ar.WriteString(item.Address);
        ar.WriteDWord(item.State);
    }
}

void ReadLogConfig(CArchiveReader& ar, CLogConfig& log) {
    ar.Read(log.IsWrite);
    ar.Read(log.PathName);
    ar.Read(log.Flags);
}

void WriteLogConfig(CArchiveWriter& ar, const CLogConfig& log) {
    ar.WriteInt(log.IsWrite);
    ar.WriteString(log.PathName);
    ar.WriteDWord(log.Flags);
}

} // namespace bv
