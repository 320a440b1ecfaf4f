#include "resources/StringTable.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace bv::res {
namespace {

// Each area keeps its texts in its own file.
constexpr StringEntry kBuiltin[] = {
#include "strings/board.inc"
#include "strings/commands.inc"
#include "strings/dialogs.inc"
#include "strings/editors.inc"
#include "strings/engine.inc"
#include "strings/events.inc"
#include "strings/logwriter.inc"
#include "strings/mail.inc"
#include "strings/shell-window.inc"
#include "strings/shell.inc"
#include "strings/stats.inc"
#include "strings/store.inc"
#include "strings/toolkit.inc"
#include "strings/windows.inc"
};

struct Table {
    std::vector<StringEntry> sorted;
    explicit Table(const StringEntry* entries, std::size_t count)
        : sorted(entries, entries + count) {
        // The stable sort keeps entries with the same id in their listed order, and lower_bound
        // returns the first of them, so with two entries for id 7 the earlier one wins.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    }
    const StringEntry* Find(unsigned id) const {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                                   [](const StringEntry& e, unsigned key) { return e.id < key; });
        return it != sorted.end() && it->id == id ? &*it : nullptr;
    }
};

const Table& Builtin() {
    static const Table table(kBuiltin, std::size(kBuiltin));
    return table;
}

std::atomic<const Table*> g_languageTable{nullptr};

// Every table ever installed stays here until exit: a worker may still be reading
// an older one when a new one is set.
std::mutex g_tablesLock;
std::vector<std::unique_ptr<Table>> g_tables;

const StringEntry* Find(unsigned id) {
    if (const Table* pack = g_languageTable.load(std::memory_order_acquire))
        if (const StringEntry* entry = pack->Find(id))
            return entry;
    return Builtin().Find(id);
}

} // namespace

std::string LoadString(unsigned id) {
    const StringEntry* entry = Find(id);
    // An entry with a null text gives "" just as an unknown id does, yet HasString is true for it.
    return entry && entry->text ? entry->text : "";
}

std::string BuiltInString(unsigned id) {
    const StringEntry* entry = Builtin().Find(id);
    return entry && entry->text ? entry->text : "";
}

bool HasString(unsigned id) {
    return Find(id) != nullptr;
}

void SetLanguageTable(const StringEntry* entries, std::size_t count) {
    const Table* next = nullptr;
    if (entries) {
        std::scoped_lock lock(g_tablesLock);
        // Only the id and pointer pairs are copied; the texts themselves stay in the caller's
        // data.
        g_tables.push_back(std::make_unique<Table>(entries, count));
        next = g_tables.back().get();
    }
    g_languageTable.store(next, std::memory_order_release);
}

} // namespace bv::res
