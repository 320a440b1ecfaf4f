#include "Records.h"

#include <cstdio>

#include "StoredSecret.h"

namespace bv {
namespace {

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
    return std::string("[") + Letter(State, DIR_DISABLED, 'P') + "]" + RightsSet(State, '[', ']');
}

std::string CUserDirItem::GetRightsText() const {
    return std::string("[") + Letter(State, DIR_DISABLED, 'P') + "]" + RightsSet(State, '[', ']') +
           RightsSet(State >> DIR_GROUP_SHIFT, '<', '>');
}

void CLogConfig::ApplyDefaultFlags() {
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

} // namespace bv
