#pragma once
// What the group and account lists share, written once for both.
//
// CRecordManager: records kept in the order they were added, found by their
// key, stored as one settings file of records or as an INI index section that
// names one section per record. CStoredRecord: one record's key check, its
// one-record file, its INI section frame, Copy, and the fields and keys a
// group and an account both hold.
//
// `Traits` gives what differs between the lists:
//   kKey                  member pointer to the record's key (a std::string)
//   kKeyKind              the key's name in refusals ("Group name", "Account ID")
//   kFileName, kSectionName, kCountKey, kIndexKeyPrefix, kIndexSectionPrefix
//   kMinRecordSize        the least one record of the file can take
//   kDirQuotaInRecord     whether a record holds its folder rules' quotas
//   kManagerName, kRecordName, kAddName, kNoKeyText
//                         the parts of the LastError texts of the refusals
//   LoadTrailer(ar, byRecord) / SaveTrailer(ar, records)
//                         what the file holds after the last record
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileIO.h"
#include "store/ConfFile.h"
#include "store/ProfileRecords.h"
#include "store/StoreGlobals.h"
#include "store/StoreName.h"

namespace bv {

// What follows "<class>::<function>()" when there is no settings file to use.
inline constexpr const char* kNoProfileFault = ", Read fault - pApp == NULL";

template <class Record, class Traits> class CRecordManager {
public:
    using Records = std::vector<std::unique_ptr<Record>>;

    static constexpr const char* kFileName = Traits::kFileName;
    static constexpr const char* kSectionName = Traits::kSectionName;
    static constexpr const char* kIndexSectionPrefix = Traits::kIndexSectionPrefix;

    ConfHeader Header{};
    std::string LastError;

    CRecordManager() = default;
    CRecordManager(const CRecordManager& other) { Copy(other); }
    CRecordManager& operator=(const CRecordManager& other) {
        Copy(other);
        return *this;
    }
    CRecordManager(CRecordManager&&) = default;
    CRecordManager& operator=(CRecordManager&&) = default;

    int GetCount() const { return static_cast<int>(m_records.size()); }

    // Deep copies of the source's records replace this list's; Header and
    // LastError stay.
    void Copy(const CRecordManager& source) {
        if (this == &source)
            return;
        Records records;
        records.reserve(source.m_records.size());
        for (const auto& record : source.m_records) {
            if (!record)
                continue;
            auto copy = std::make_unique<Record>();
            copy->Copy(*record);
            records.push_back(std::move(copy));
        }
        m_records = std::move(records);
    }

    // Takes over what an editor did to its copy of this list. `original` is
    // this list as the editor's copy was taken, `edited` the copy as the
    // editor returns it. A record the editor left as it found it keeps this
    // list's value, so what a session changed in it meanwhile (SITE CHMOD)
    // stays; a record the editor changed, added or renamed takes the editor's
    // value; one it removed or renamed away goes. The editor's order counts;
    // a record this list gained meanwhile stays, at the end.
    void MergeEdits(const CRecordManager& original, const CRecordManager& edited) {
        Records merged;
        merged.reserve(edited.m_records.size() + m_records.size());
        std::vector<bool> placed(m_records.size(), false);
        for (const auto& record : edited.m_records) {
            if (!record)
                continue;
            const std::string& key = (*record).*Traits::kKey;
            const int live = FindRecordIndex(key);
            const Record* before = original.GetRecord(original.FindRecordIndex(key));
            const bool untouched = before && before->StoredFieldsEqual(*record);
            if (live >= 0 && !placed[std::size_t(live)]) {
                placed[std::size_t(live)] = true;
                if (untouched) {
                    merged.push_back(std::move(m_records[std::size_t(live)]));
                    continue;
                }
            }
            auto copy = std::make_unique<Record>();
            copy->Copy(*record);
            merged.push_back(std::move(copy));
        }
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (placed[i] || !m_records[i])
                continue;
            // A record the editor saw and does not hand back was removed or
            // renamed there.
            if (original.FindRecordIndex((*m_records[i]).*Traits::kKey) >= 0)
                continue;
            merged.push_back(std::move(m_records[i]));
        }
        m_records = std::move(merged);
    }

    // In INI mode, the index of another record than the one at `self` (-1:
    // none) whose key is not `key` but names the same section: one that
    // differs from it only in letter case or surrounding blanks. The INI file
    // cannot keep the two apart, so a new or renamed record of that key is
    // refused. -1 when there is none, and always outside INI mode. An exact
    // match is left to the editors' own check.
    int FindIniCaseTwin(const std::string& key, int self) const {
        return FindSectionTwin(key, self, ExactMatch::Skipped);
    }

    bool Load2File(const std::string& folder) {
        return LoadConfFile(folder, kFileName, Header, LastError, [this](CArchiveReader& ar) {
            bool result = true;
            DWORD count = ar.ReadCount();
            // The record read from each record of the file, nullptr where one
            // was refused: a trailer names records by their place in the file.
            std::vector<Record*> byRecord;
            byRecord.reserve(ar.ItemsThatFit(count, Traits::kMinRecordSize));
            // An archive error ends the reading: what follows it cannot be
            // trusted, and the records read before it stay.
            for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
                auto record = std::make_unique<Record>();
                if (record->Load2Archive(ar)) {
                    byRecord.push_back(record.get());
                    m_records.push_back(std::move(record));
                    continue;
                }
                byRecord.push_back(nullptr);
                result = false;
                LastError =
                    record->LastError.empty() ? ErrorText("Load2File", kNoKey) : record->LastError;
            }
            if (ar.Failed())
                return false;
            return Traits::LoadTrailer(ar, byRecord) && result;
        });
    }

    bool Save2File(const std::string& folder) {
        return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
            ar.WriteDWord(static_cast<DWORD>(m_records.size()));
            for (const auto& record : m_records) {
                if (!record) {
                    LastError = ErrorText("Save2File", kNullPointer);
                    return false;
                }
                // A refused record would leave fewer records than counted; the
                // file is then not replaced at all.
                if (!record->Save2Archive(ar)) {
                    LastError = record->LastError.empty() ? ErrorText("Save2File", kNoKey)
                                                          : record->LastError;
                    return false;
                }
            }
            return Traits::SaveTrailer(ar, m_records);
        });
    }

    bool Load2Registry() {
        CProfile* profile = AppProfile();
        if (!profile) {
            LastError = ErrorText("Load2Registry", kNoProfile);
            return false;
        }
        int count = 0;
        bool result = ReadProfileListLength(*profile, kSectionName, Traits::kCountKey,
                                            Traits::kIndexKeyPrefix, count, LastError);
        for (int i = 0; i < count; ++i) {
            std::string section =
                profile->GetString(kSectionName, Traits::kIndexKeyPrefix + std::to_string(i), "");
            if (section.empty())
                continue;
            auto record = std::make_unique<Record>();
            if (record->Load2Registry(section)) {
                if (!record->LastError.empty()) {
                    result = false;
                    LastError = std::move(record->LastError);
                    record->LastError.clear();
                }
                m_records.push_back(std::move(record));
                continue;
            }
            result = false;
            LastError = record->LastError.empty()
                            ? "The section '" + section + "' named by '" + kSectionName +
                                  "' holds no " + Traits::kKeyKind
                            : record->LastError;
        }
        return result;
    }

    bool Save2Registry() {
        CProfile* profile = AppProfile();
        if (!profile) {
            LastError = ErrorText("Save2Registry", kNoProfile);
            return false;
        }
        // Every key is checked before anything is written, so a refused record
        // never leaves a count that disagrees with the index keys.
        for (const auto& record : m_records) {
            if (!record) {
                LastError = ErrorText("Save2Registry", kNullPointer);
                return false;
            }
            std::string key = TrimBlanks((*record).*Traits::kKey);
            if (key.empty()) {
                LastError = ErrorText("Save2Registry", kNoKey);
                return false;
            }
            if (!FitsIniSection(key)) {
                LastError = std::string(Traits::kKeyKind) + " '" + PrintableStoreName(key) +
                            "' holds ']' or a line break, which an INI section name cannot hold";
                return false;
            }
        }
        // Two names that differ only in letter case would share one section,
        // and one record would overwrite the other.
        std::unordered_map<std::string, std::size_t> folded;
        folded.reserve(m_records.size());
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            std::string key = TrimBlanks((*m_records[i]).*Traits::kKey);
            auto [at, added] = folded.emplace(ToLower(key), i);
            if (!added) {
                LastError = CaseTwinText(TrimBlanks((*m_records[at->second]).*Traits::kKey), key) +
                            "; '" + kSectionName + "' is not saved until one is renamed";
                return false;
            }
        }
        ProfileWriter w(*profile, kSectionName);
        w.Int(Traits::kCountKey, GetCount());
        bool result = true;
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            Record& record = *m_records[i];
            std::string section = kIndexSectionPrefix + TrimBlanks(record.*Traits::kKey);
            w.Text(Traits::kIndexKeyPrefix + std::to_string(i), section);
            // A record that cannot be written ends the save; the ones after
            // it keep what the file held.
            if (!record.Save2Registry(section)) {
                LastError = record.LastError;
                result = false;
                break;
            }
        }
        std::string writeError;
        if (!w.Finish(writeError)) {
            LastError = writeError;
            result = false;
        }
        return result;
    }

protected:
    // nullptr when the index is not from 0 to count - 1.
    Record* GetRecord(int index) {
        if (index < 0 || index >= GetCount())
            return nullptr;
        return m_records[static_cast<std::size_t>(index)].get();
    }
    const Record* GetRecord(int index) const {
        return const_cast<CRecordManager*>(this)->GetRecord(index);
    }

    // Exact, case-sensitive comparison; the first record with that key.
    int FindRecordIndex(const std::string& key) const {
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (m_records[i] && (*m_records[i]).*Traits::kKey == key)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Takes the record; FALSE (with LastError) for no record or a key that may
    // not become a section or file name.
    bool AddRecord(std::unique_ptr<Record> record) {
        if (!record) {
            LastError = ErrorText(Traits::kAddName, kNullPointer);
            return false;
        }
        if (!CheckNewKey((*record).*Traits::kKey, m_records.size()))
            return false;
        m_records.push_back(std::move(record));
        return true;
    }

    bool RemoveRecordAt(int index) {
        if (!GetRecord(index))
            return false;
        m_records.erase(m_records.begin() + index);
        return true;
    }

    // FALSE (with LastError), changing nothing, when the index is out of
    // range or the record is renamed to a key AddRecord would refuse.
    bool SetRecord(int index, const Record& source) {
        Record* target = GetRecord(index);
        if (!target)
            return false;
        // A stored name the checks would now refuse stays as long as it is kept.
        if (TrimBlanks(source.*Traits::kKey) != TrimBlanks((*target).*Traits::kKey) &&
            !CheckNewKey(source.*Traits::kKey, static_cast<std::size_t>(index)))
            return false;
        target->Copy(source);
        return true;
    }

private:
    enum Refusal { kNullPointer, kNoKey, kNoProfile };

    static std::string CaseTwinText(const std::string& key, const std::string& other) {
        return std::string(Traits::kKeyKind) + " '" + PrintableStoreName(key) + "' differs from '" +
               PrintableStoreName(other) +
               "' only in letter case, which the INI file cannot keep apart";
    }

    // A key given to a new or renamed record (at `self`): one that can name a
    // section and a log file, and in INI mode one no other record holds in
    // another letter case.
    bool CheckNewKey(const std::string& key, std::size_t self) {
        if (!IsValidStoreName(key)) {
            LastError = InvalidStoreNameText(Traits::kKeyKind, key);
            return false;
        }
        const int other =
            FindSectionTwin(key, static_cast<std::ptrdiff_t>(self), ExactMatch::Counted);
        if (other >= 0) {
            LastError = CaseTwinText(
                TrimBlanks(key),
                TrimBlanks((*m_records[static_cast<std::size_t>(other)]).*Traits::kKey));
            return false;
        }
        return true;
    }

    enum class ExactMatch { Skipped, Counted };

    // Which keys the INI file cannot keep apart, said once: in INI mode, the
    // index of another record than the one at `self` whose key names the same
    // section as `key`, equal to it ignoring letter case and surrounding
    // blanks; a key exactly `key` counts only when `exact` says so. -1 when
    // there is none, and always outside INI mode.
    int FindSectionTwin(const std::string& key, std::ptrdiff_t self, ExactMatch exact) const {
        if (!g_bIniMode)
            return -1;
        const std::string wanted = TrimBlanks(key);
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (static_cast<std::ptrdiff_t>(i) == self || !m_records[i])
                continue;
            const std::string& other = (*m_records[i]).*Traits::kKey;
            if (exact == ExactMatch::Skipped && other == key)
                continue;
            if (EqualsNoCase(TrimBlanks(other), wanted))
                return static_cast<int>(i);
        }
        return -1;
    }

    // The list's own refusals name the manager's function that made them.
    static std::string ErrorText(std::string_view function, Refusal refusal) {
        std::string text = std::string(Traits::kManagerName) + "::" + std::string(function) + "()";
        switch (refusal) {
        case kNullPointer:
            return text + " : NULL pointer";
        case kNoKey:
            return text + " : " + Traits::kNoKeyText;
        case kNoProfile:
            return text + kNoProfileFault;
        }
        return text;
    }

    Records m_records;
};

// Trims a record's `key`; FALSE when nothing is left, and FALSE with
// `lastError` set when it may not become a file name.
inline bool TrimRecordKey(std::string& key, std::string_view kind, std::string& lastError) {
    key = TrimBlanks(key);
    if (key.empty())
        return false;
    if (!IsValidStoreName(key)) {
        lastError = InvalidStoreNameText(kind, key);
        return false;
    }
    return true;
}

// What a group and an account do alike as one stored record. `Record` derives
// from this, has a kSectionPrefix, Load2Archive/Save2Archive, and reads and
// writes its own INI keys in LoadSection/WriteSection (FALSE refuses the
// record; WriteSection's refusal comes before it writes anything). A section
// that LoadSection reads but finds damaged (a list count past the items it
// holds) keeps its record and leaves the reason in LastError.
template <class Record, class Traits> class CStoredRecord {
public:
    std::string LastError;

    // One record's INI section; an empty `section` means "<prefix><key>".
    bool Load2Registry(const std::string& section) {
        CProfile* profile = AppProfile();
        if (!profile) {
            LastError = std::string(Traits::kRecordName) + "::Load2Registry()" + kNoProfileFault;
            return false;
        }
        return Self().LoadSection(*profile, SectionOf(section));
    }

    bool Save2Registry(const std::string& section) {
        CProfile* profile = AppProfile();
        if (!profile) {
            LastError = "App's NULL";
            return false;
        }
        if (!PrepareKey())
            return false;
        ProfileWriter w(*profile, SectionOf(section));
        return Self().WriteSection(w) && w.Finish(LastError);
    }

    // One record without header in a file of its own, named by `pattern` with
    // "%s" standing for the key.
    bool Load2File(const std::string& folder, const std::string& pattern) {
        if (!PrepareFileKey())
            return false;
        std::string path = FilePath(folder, pattern);
        auto bytes = ReadWholeFile(path);
        if (!bytes) {
            LastError = OpenFalseText(path, bytes.error().code);
            return false;
        }
        CArchiveReader ar(bytes.value());
        return Self().Load2Archive(ar);
    }

    bool Save2File(const std::string& folder, const std::string& pattern) {
        if (!PrepareFileKey())
            return false;
        std::string path = FilePath(folder, pattern);
        CArchiveWriter ar;
        if (!Self().Save2Archive(ar))
            return false;
        auto written = WriteFileAtomically(path, ar.Bytes());
        if (!written) {
            LastError = CreateFalseText(path, written.error());
            return false;
        }
        return true;
    }

    // Every field but LastError.
    void Copy(const Record& source) {
        if (&Self() == &source)
            return;
        std::string lastError = std::move(LastError);
        Self() = source;
        LastError = std::move(lastError);
    }

protected:
    // Reads the key from `keyName`, trimmed; FALSE (the record's key unchanged)
    // for an empty one. A stored key that a new record could not take is kept.
    bool LoadKey(const CProfile& p, const std::string& section, const char* keyName) {
        std::string key = TrimBlanks(p.GetString(section, keyName, ""));
        if (key.empty())
            return false;
        Self().*Traits::kKey = std::move(key);
        return true;
    }

    // The fields a group's and an account's record share, in this order:
    // ICLFileName, ICLIndex, the log options, the address and folder rules; a
    // folder rule holds its quota only where Traits::kDirQuotaInRecord says so.
    void ReadCommonFields(CArchiveReader& ar) {
        Record& r = Self();
        ar.Read(r.ICLFileName);
        ar.Read(r.ICLIndex);
        ReadLogConfig(ar, r.Log);
        ReadIPItems(ar, r.IPItems);
        DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
            typename decltype(r.DirItems)::value_type item;
            ar.Read(item.Path);
            ar.Read(item.State);
            if constexpr (Traits::kDirQuotaInRecord)
                ar.Read(item.Quota);
            if (!ar.Failed())
                r.DirItems.push_back(std::move(item));
        }
    }

    void WriteCommonFields(CArchiveWriter& ar) const {
        const Record& r = Self();
        ar.WriteString(r.ICLFileName);
        ar.WriteInt(r.ICLIndex);
        WriteLogConfig(ar, r.Log);
        WriteIPItems(ar, r.IPItems);
        ar.WriteInt(static_cast<int>(r.DirItems.size()));
        for (const auto& item : r.DirItems) {
            ar.WriteString(item.Path);
            ar.WriteDWord(item.State);
            if constexpr (Traits::kDirQuotaInRecord)
                ar.WriteInt(item.Quota);
        }
    }

    // The keys a group's and an account's section share, in this order:
    // "ICLFileName", "ICLIndex", the log options, the address and folder rules.
    // FALSE, with LastError, when a rule count names more rules than the
    // section holds; the rules present are read all the same.
    bool LoadCommonKeys(const CProfile& p, const std::string& section) {
        Record& r = Self();
        r.ICLFileName = p.GetString(section, "ICLFileName", "");
        r.ICLIndex = p.GetInt(section, "ICLIndex", -1);
        r.Log.IsWrite = p.GetInt(section, "Log.IsWrite", 0);
        r.Log.PathName = p.GetString(section, "Log.PathName", "");
        LoadLogFlagsFromProfile(p, section, r.Log);
        const bool ipWhole = LoadIPItemsFromProfile(p, section, r.IPItems, LastError);
        const bool dirWhole = LoadDirItemsFromProfile(p, section, r.DirItems, LastError);
        return ipWhole && dirWhole;
    }

    void WriteCommonKeys(ProfileWriter& w) const {
        const Record& r = Self();
        w.Text("ICLFileName", r.ICLFileName);
        w.Int("ICLIndex", r.ICLIndex);
        w.Int("Log.IsWrite", r.Log.IsWrite);
        w.Text("Log.PathName", r.Log.PathName);
        w.Flags("Log.Flags", r.Log.Flags);
        w.IPItems(r.IPItems);
        w.DirItems(r.DirItems);
    }

    // Trims the key; FALSE when nothing is left. A stored name that new
    // records may not take ('/', '[' ...) is loaded and saved back as it is,
    // so no account or group is ever dropped from its file.
    bool PrepareKey() {
        Self().*Traits::kKey = TrimBlanks(Self().*Traits::kKey);
        return !(Self().*Traits::kKey).empty();
    }
    // Trims the key and checks it may become part of a file name; sets
    // LastError when it may not.
    bool PrepareFileKey() {
        return TrimRecordKey(Self().*Traits::kKey, Traits::kKeyKind, LastError);
    }

    // The record's INI section: `section`, or for none the record's own
    // "<prefix><key>".
    std::string SectionOf(const std::string& section) const {
        return section.empty() ? Record::kSectionPrefix + Self().*Traits::kKey : section;
    }

private:
    Record& Self() { return static_cast<Record&>(*this); }
    const Record& Self() const { return static_cast<const Record&>(*this); }

    std::string FilePath(const std::string& folder, const std::string& pattern) const {
        std::string fileName = pattern;
        std::size_t at = fileName.find("%s");
        if (at != std::string::npos)
            fileName.replace(at, 2, Self().*Traits::kKey);
        return folder.empty() ? fileName : JoinPath(folder, fileName);
    }
};

} // namespace bv
