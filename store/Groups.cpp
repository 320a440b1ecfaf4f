/*
 * Reads and writes one group record in two stored forms: a binary archive record and an INI
 * section of named keys. Each loader has a saver that must keep the same fields in the same order.
 * StoredFieldsEqual compares that same set, so a caller can tell whether anything stored has
 * changed.
 */
#include "store/Groups.h"

namespace bv {

// Every field is read before the failure check, so a bad record still consumes its bytes.
// PrepareKey judges the name only after that.
bool CGroup::Load2Archive(CArchiveReader& ar) {
    ar.Read(GroupName);
    ar.Read(HomePath);
    ar.Read(MaxConnectUser);
    ar.Read(MaxSpeed);
    ar.Read(RootShowID);
    ar.Read(Comment);
    ar.Read(LoginMsgFile);
    ar.Read(LoginMsgText);
    ReadCommonFields(ar);
    if (ar.Failed()) {
        LastError = ar.ErrorText();
        return false;
    }
    return PrepareKey();
}

// PrepareKey runs before any byte is written, so a refused name leaves the archive untouched. The
// field order here must match Load2Archive exactly.
bool CGroup::Save2Archive(CArchiveWriter& ar) {
    if (!PrepareKey())
        return false;
    ar.WriteString(GroupName);
    ar.WriteString(HomePath);
    ar.WriteInt(MaxConnectUser);
    ar.WriteInt(MaxSpeed);
    ar.WriteInt(RootShowID);
    ar.WriteString(Comment);
    ar.WriteString(LoginMsgFile);
    ar.WriteString(LoginMsgText);
    WriteCommonFields(ar);
    return true;
}

// Without a usable GroupName key the section is refused before any other field changes. Missing
// keys fall back to empty text or 0.
bool CGroup::LoadSection(const CProfile& p, const std::string& section) {
    if (!LoadKey(p, section, "GroupName"))
        return false;
    HomePath = p.GetString(section, "HomePath", "");
    MaxConnectUser = p.GetInt(section, "MaxConnectUser", 0);
    MaxSpeed = p.GetInt(section, "MaxSpeed", 0);
    RootShowID = p.GetInt(section, "RootShowID", 0);
    Comment = ProfileToMultiLine(p.GetString(section, "Comment", ""));
    LoginMsgFile = p.GetString(section, "LoginMsgFile", "");
    LoginMsgText = ProfileToMultiLine(p.GetString(section, "LoginMsgText", ""));
    LoadCommonKeys(p, section);
    return true;
}

bool CGroup::WriteSection(ProfileWriter& w) const {
    w.Text("GroupName", GroupName);
    w.Text("HomePath", HomePath);
    w.Int("MaxConnectUser", MaxConnectUser);
    w.Int("MaxSpeed", MaxSpeed);
    w.Int("RootShowID", RootShowID);
    w.MultiLine("Comment", Comment);
    w.Text("LoginMsgFile", LoginMsgFile);
    w.MultiLine("LoginMsgText", LoginMsgText);
    WriteCommonKeys(w);
    return true;
}

bool CGroup::StoredFieldsEqual(const CGroup& o) const {
    // The size check must come first: std::equal with three iterators reads as many items of
    // o.DirItems as DirItems holds.
    return GroupName == o.GroupName && HomePath == o.HomePath &&
           MaxConnectUser == o.MaxConnectUser && MaxSpeed == o.MaxSpeed &&
           RootShowID == o.RootShowID && Comment == o.Comment && LoginMsgFile == o.LoginMsgFile &&
           LoginMsgText == o.LoginMsgText && ICLFileName == o.ICLFileName &&
           ICLIndex == o.ICLIndex && Log == o.Log && IPItems == o.IPItems &&
           DirItems.size() == o.DirItems.size() &&
           std::equal(DirItems.begin(), DirItems.end(), o.DirItems.begin(),
                      [](const CDirItem& a, const CDirItem& b) { return a == b; });
}

} // namespace bv
