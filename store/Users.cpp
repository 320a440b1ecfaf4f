/*
 * Implements account records: password state, the archive and INI forms of one account, SITE CHMOD
 * rule edits and the quota trailer of "Users.conf". A password is m_storedPasswd plus an optional
 * shared CPendingPassword that holds clear text. SetPassword and SetStoredPassword set this state,
 * CheckPassword reads it, and PrepareStoredPassword, which both save paths call first, turns it
 * into the form that is written. The trailer is read only after every record, so its quotas can be
 * matched against folder rules that have already been loaded.
 */
#include "store/Users.h"

#include <algorithm>

#include "platform/TextCompare.h"
#include "store/PasswordHash.h"
#include "store/ProfileRecords.h"
#include "store/StoreGlobals.h"
#include "store/StoredSecret.h"

namespace bv {

// ---- passwords ---------------------------------------------------------------

std::string CUser::ScramblePassword(std::string_view clear) {
    return ScrambleStoredText(clear);
}

std::string CUser::UnscramblePassword(std::string_view stored) {
    return UnscrambleStoredText(stored);
}

void CUser::SetPassword(std::string_view clear) {
    // Replacing the pointer rather than editing the shared object leaves copies that hold the old
    // pending password unchanged.
    m_pendingPasswd =
        std::make_shared<CPendingPassword>(std::string(clear), EPendingOrigin::Editor);
    // A new password ends an earlier unreadable state, so logins are checked again.
    m_passwdUnreadable = false;
}

void CUser::SetStoredPassword(std::string stored) {
    // Drops any earlier pending password and unreadable flag, so a reload classifies the text from
    // scratch.
    m_pendingPasswd.reset();
    m_passwdUnreadable = false;
    m_storedPasswd = std::move(stored);
    if (m_storedPasswd.empty() || IsPasswordHash(m_storedPasswd))
        return;
    // The older scrambled form: its clear text is checked until the next save
    // replaces it by a hash. A text that decodes to nothing is damaged too, as
    // an empty password is always stored as an empty text.
    std::string clear =
        IsValidScrambledText(m_storedPasswd) ? UnscramblePassword(m_storedPasswd) : std::string();
    // Example: a text that decodes but yields only zero bytes ends up empty here and is marked
    // unreadable.
    if (clear.empty()) {
        m_passwdUnreadable = true;
        LastError = "The stored password of account '" + ID + "' cannot be decoded";
        return;
    }
    m_pendingPasswd =
        std::make_shared<CPendingPassword>(std::move(clear), EPendingOrigin::OlderForm);
}

bool CUser::HasEmptyPassword() const {
    if (m_pendingPasswd)
        return m_pendingPasswd->Clear().empty();
    return m_storedPasswd.empty() && !m_passwdUnreadable;
}

bool CUser::CheckPassword(std::string_view clear) const {
    // Without this check, the undecodable text would reach VerifyPasswordHash as if it were a
    // hash.
    if (m_passwdUnreadable)
        return false;
    if (m_pendingPasswd) {
        const std::string& pending = m_pendingPasswd->Clear();
        // An empty pending password accepts any text, the same as an empty stored form.
        return pending.empty() || EqualTextsConstantTime(clear, pending);
    }
    if (m_storedPasswd.empty())
        return true;
    return VerifyPasswordHash(clear, m_storedPasswd);
}

bool CUser::PrepareStoredPassword() {
    if (!m_pendingPasswd)
        return true;
    // An empty clear password is stored as the empty text and is never hashed, which is why
    // SetStoredPassword treats an older form that decodes to nothing as damaged.
    if (m_pendingPasswd->Clear().empty()) {
        m_storedPasswd.clear();
        m_pendingPasswd.reset();
        return true;
    }
    // A hash that is already made is taken, so the password is not hashed again.
    if (ApplyPendingHash())
        return true;
    // The older form on disk is no weaker for waiting: it was there before
    // the load, and the upgrade that took it replaces it once its hash is made.
    if (!m_pendingPasswd->NeedsHashBeforeSave())
        return true;
    // Hashing happens here, on the saving thread, only when no hash is ready and the pending
    // password requires one.
    auto hash = HashPassword(m_pendingPasswd->Clear());
    if (!hash) {
        LastError = "The password of account '" + ID + "' could not be hashed";
        return false;
    }
    // The pending password is dropped only on success; on failure it stays, so a later save can
    // try again.
    m_storedPasswd = std::move(*hash);
    m_pendingPasswd.reset();
    return true;
}

bool CUser::ApplyPendingHash() {
    if (!m_pendingPasswd)
        return false;
    // While no hash has been made, the pending password stays and FALSE is returned.
    auto hash = m_pendingPasswd->Hash();
    if (!hash)
        return false;
    m_storedPasswd = std::move(*hash);
    m_pendingPasswd.reset();
    return true;
}

// ---- one account -------------------------------------------------------------

bool CUser::Load2Archive(CArchiveReader& ar) {
    // The read order must match Save2Archive's write order field by field, or every later field is
    // shifted.
    ar.Read(State);
    ar.Read(ID);
    std::string stored;
    // Only a successful read replaces the password state.
    if (ar.Read(stored))
        SetStoredPassword(std::move(stored));
    ar.Read(HomePath);
    ar.Read(GroupName);
    ar.Read(Note);
    ar.Read(LoginMsgFile);
    ar.Read(LoginMsgText);
    ar.Read(MaxConnect);
    ar.Read(MaxSpeed);
    ar.Read(AllowIPCount);
    ar.Read(UpRatios);
    ar.Read(DownRatios);
    ar.Read(MaxQuota);
    ReadCommonFields(ar);
    DWORD virtualCount = ar.ReadCount();
    // The loop stops at the first failed read, so a damaged count does not run to its full length.
    for (DWORD i = 0; i < virtualCount && !ar.Failed(); ++i) {
        std::string folder;
        if (ar.Read(folder))
            VirtualDir.push_back(std::move(folder));
    }
    ar.Read(MMAutoRunExt);
    if (ar.Failed()) {
        LastError = ar.ErrorText();
        return false;
    }
    return PrepareKey();
}

bool CUser::Save2Archive(CArchiveWriter& ar) {
    // Both steps run before anything is written, so a refused key or a failed hash leaves no
    // partial record in the archive.
    if (!PrepareKey() || !PrepareStoredPassword())
        return false;
    ar.WriteDWord(State);
    ar.WriteString(ID);
    ar.WriteString(m_storedPasswd);
    ar.WriteString(HomePath);
    ar.WriteString(GroupName);
    ar.WriteString(Note);
    ar.WriteString(LoginMsgFile);
    ar.WriteString(LoginMsgText);
    ar.WriteInt(MaxConnect);
    ar.WriteInt(MaxSpeed);
    ar.WriteInt(AllowIPCount);
    ar.WriteInt(UpRatios);
    ar.WriteInt(DownRatios);
    ar.WriteInt(MaxQuota);
    WriteCommonFields(ar);
    ar.WriteInt(static_cast<int>(VirtualDir.size()));
    for (const std::string& folder : VirtualDir)
        ar.WriteString(folder);
    ar.WriteString(MMAutoRunExt);
    return true;
}

bool CUser::LoadSection(const CProfile& p, const std::string& section) {
    State = static_cast<DWORD>(p.GetInt(section, "State", 0));
    if (!LoadKey(p, section, "ID"))
        return false;
    // Classifying an undecodable form sets LastError, which the next step clears.
    SetStoredPassword(p.GetString(section, "Passwd", ""));
    // An unreadable password is kept and refuses logins; it does not make the
    // file a damaged one, which a LastError left here would.
    LastError.clear();
    HomePath = p.GetString(section, "HomePath", "");
    GroupName = p.GetString(section, "GroupName", "");
    Note = ProfileToMultiLine(p.GetString(section, "Note", ""));
    LoginMsgFile = p.GetString(section, "LoginMsgFile", "");
    LoginMsgText = ProfileToMultiLine(p.GetString(section, "LoginMsgText", ""));
    MaxConnect = p.GetInt(section, "MaxConnect", 0);
    MaxSpeed = p.GetInt(section, "MaxSpeed", 0);
    AllowIPCount = p.GetInt(section, "AllowIPCount", 0);
    UpRatios = p.GetInt(section, "UpRatios", 0);
    DownRatios = p.GetInt(section, "DownRatios", 0);
    MaxQuota = p.GetInt(section, "MaxQuota", 0);
    LoadCommonKeys(p, section);
    // Every folder present is taken, an empty one too.
    int virtualCount = 0;
    ReadProfileListLength(p, section, "VirtualDir.Count", "VirtualDir.Path_", virtualCount,
                          LastError);
    // Keys run "VirtualDir.Path_0", "VirtualDir.Path_1" and so on; a missing key gives "", which
    // is still kept.
    for (int i = 0; i < virtualCount; ++i)
        VirtualDir.push_back(p.GetString(section, "VirtualDir.Path_" + std::to_string(i), ""));
    MMAutoRunExt = p.GetString(section, "MMAutoRunExt", "");
    return true;
}

bool CUser::WriteSection(ProfileWriter& w) {
    // Runs before any key is written, so a failed hash leaves the section unwritten.
    if (!PrepareStoredPassword())
        return false;
    w.Int("State", static_cast<int>(State));
    w.Text("ID", ID);
    // This is now a hash, the empty text, or the older form still waiting for its hash.
    w.Text("Passwd", m_storedPasswd);
    w.Text("HomePath", HomePath);
    w.Text("GroupName", GroupName);
    w.MultiLine("Note", Note);
    w.Text("LoginMsgFile", LoginMsgFile);
    w.MultiLine("LoginMsgText", LoginMsgText);
    w.Int("MaxConnect", MaxConnect);
    w.Int("MaxSpeed", MaxSpeed);
    w.Int("AllowIPCount", AllowIPCount);
    w.Int("UpRatios", UpRatios);
    w.Int("DownRatios", DownRatios);
    w.Int("MaxQuota", MaxQuota);
    WriteCommonKeys(w);
    w.Int("VirtualDir.Count", static_cast<int>(VirtualDir.size()));
    for (std::size_t i = 0; i < VirtualDir.size(); ++i)
        w.Text("VirtualDir.Path_" + std::to_string(i), VirtualDir[i]);
    w.Text("MMAutoRunExt", MMAutoRunExt);
    return true;
}

bool CUser::StoredFieldsEqual(const CUser& o) const {
    // Each rule is compared as a CDirItem, so only what CDirItem's operator== examines counts.
    auto sameRules = [](const std::vector<CUserDirItem>& a, const std::vector<CUserDirItem>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](const CDirItem& x, const CDirItem& y) { return x == y; });
    };
    auto samePending = [](const std::shared_ptr<CPendingPassword>& a,
                          const std::shared_ptr<CPendingPassword>& b) {
        // Equal when both are the same object, or both hold the same clear text and origin; one
        // present and one absent differ.
        return a == b || (a && b && a->Clear() == b->Clear() && a->Origin() == b->Origin());
    };
    return State == o.State && ID == o.ID && m_storedPasswd == o.m_storedPasswd &&
           samePending(m_pendingPasswd, o.m_pendingPasswd) && HomePath == o.HomePath &&
           GroupName == o.GroupName && Note == o.Note && LoginMsgFile == o.LoginMsgFile &&
           LoginMsgText == o.LoginMsgText && MaxConnect == o.MaxConnect &&
           AllowIPCount == o.AllowIPCount && MaxSpeed == o.MaxSpeed && UpRatios == o.UpRatios &&
           DownRatios == o.DownRatios && MaxQuota == o.MaxQuota && Log == o.Log &&
           ICLFileName == o.ICLFileName && ICLIndex == o.ICLIndex && IPItems == o.IPItems &&
           sameRules(DirItems, o.DirItems) && VirtualDir == o.VirtualDir &&
           MMAutoRunExt == o.MMAutoRunExt;
}

// ---- folder rules --------------------------------------------------------------

CUserDirItem* FindDirItem(std::vector<CUserDirItem>* items, std::string_view path) {
    if (!items)
        return nullptr;
    for (CUserDirItem& item : *items) {
        // The first match wins, so a later rule whose path differs only in letter case is never
        // found.
        if (EqualsNoCase(item.Path, path))
            return &item;
    }
    return nullptr;
}

const CUserDirItem* FindDirItem(const std::vector<CUserDirItem>* items, std::string_view path) {
    // The const_cast only lets this overload reuse the search; the result is handed back as const.
    return FindDirItem(const_cast<std::vector<CUserDirItem>*>(items), path);
}

int ChmodDirItem(std::vector<CUserDirItem>* items, std::string_view path, DWORD state) {
    if (!items)
        return 0;
    if (CUserDirItem* item = FindDirItem(items, path)) {
        // A rule that does not allow SITE CHMOD keeps its State.
        if (!item->IsChmodAllowed())
            return -2;
        item->State = state;
        // The index is the pointer's distance from the start of the vector.
        return static_cast<int>(item - items->data());
    }
    // The limit applies only to adding rules; an existing rule can still be changed when the list
    // is full.
    if (items->size() >= kMaxChmodRules)
        return -4;
    CUserDirItem item;
    item.Path = std::string(path);
    item.State = state;
    item.SetChmodAllowed(1);
    // Inserting at the front shifts every other rule's index up by one; the 0 returned is the new
    // rule's index.
    items->insert(items->begin(), std::move(item));
    return 0;
}

// ---- the quota trailer of "Users.conf" ------------------------------------------

bool UserListTraits::LoadTrailer(CArchiveReader& ar, const std::vector<CUser*>& byRecord) {
    // Files written without quotas end here (or hold bytes older readers
    // ignored); only the mark makes the rest a trailer.
    std::string mark(kQuotaTrailerMark.size(), '\0');
    // Checking Remaining first lets a file without a trailer end cleanly instead of failing the
    // reader.
    if (ar.Remaining() < mark.size() || !ar.ReadBytes(mark.data(), mark.size()) ||
        mark != kQuotaTrailerMark)
        return true;
    DWORD entries = ar.ReadCount();
    for (DWORD e = 0; e < entries && !ar.Failed(); ++e) {
        DWORD record = ar.ReadDWord();
        DWORD rules = ar.ReadCount();
        std::vector<int> quotas;
        for (DWORD r = 0; r < rules && !ar.Failed(); ++r)
            quotas.push_back(ar.ReadInt());
        if (ar.Failed())
            break;
        // An entry for a record that has no account here is skipped after its numbers are read, so
        // the reader stays aligned.
        CUser* user = record < byRecord.size() ? byRecord[record] : nullptr;
        // Quotas apply only to the very rules they were written for.
        if (!user || user->DirItems.size() != quotas.size())
            continue;
        for (std::size_t r = 0; r < quotas.size(); ++r)
            user->DirItems[r].Quota = quotas[r];
    }
    // A read that fails partway keeps the quotas already applied and reports FALSE.
    return !ar.Failed();
}

bool UserListTraits::SaveTrailer(CArchiveWriter& ar,
                                 const std::vector<std::unique_ptr<CUser>>& users) {
    std::vector<DWORD> withQuotas;
    // The index written is the account's position in `users`, and LoadTrailer reads it back as a
    // record position in the file.
    for (std::size_t i = 0; i < users.size(); ++i) {
        const auto& rules = users[i]->DirItems;
        if (std::any_of(rules.begin(), rules.end(),
                        [](const CUserDirItem& rule) { return rule.Quota != 0; }))
            withQuotas.push_back(static_cast<DWORD>(i));
    }
    // With no quota set nothing is written, so the file ends like one written without quotas.
    if (withQuotas.empty())
        return true;
    ar.WriteBytes(kQuotaTrailerMark.data(), kQuotaTrailerMark.size());
    ar.WriteDWord(static_cast<DWORD>(withQuotas.size()));
    for (DWORD record : withQuotas) {
        const auto& rules = users[record]->DirItems;
        ar.WriteDWord(record);
        // Every rule's quota is written, zeros too, because LoadTrailer matches quotas by count
        // and position.
        ar.WriteDWord(static_cast<DWORD>(rules.size()));
        for (const CUserDirItem& rule : rules)
            ar.WriteInt(rule.Quota);
    }
    return true;
}

} // namespace bv
