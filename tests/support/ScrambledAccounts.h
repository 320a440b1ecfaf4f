#pragma once
// An INI file of accounts whose passwords are in the older scrambled form, as
// an older installation leaves them: account "user<i>" has password "pw-<i>".
#include <string>

#include "store/StoredSecret.h"

namespace bv {

inline std::string ScrambledAccountId(int i) {
    return "user" + std::to_string(i);
}

inline std::string ScrambledAccountPassword(int i) {
    return "pw-" + std::to_string(i);
}

// The "Users.conf" section and one section per account; `before` goes first
// (another section, say "Server.conf").
inline std::string ScrambledAccountsIni(int count, const std::string& before = {}) {
    std::string index = "[Users.conf]\nUser.Count=" + std::to_string(count) + "\n";
    std::string sections;
    for (int i = 0; i < count; ++i) {
        const std::string id = ScrambledAccountId(i);
        index += "User.index_" + std::to_string(i) + "=User_" + id + "\n";
        sections += "[User_" + id + "]\nID=" + id +
                    "\nPasswd=" + ScrambleStoredText(ScrambledAccountPassword(i)) +
                    "\nHomePath=/srv/" + id + "\n";
    }
    return before + index + sections;
}

} // namespace bv
