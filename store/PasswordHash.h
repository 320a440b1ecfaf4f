#pragma once
// Account passwords are kept as salted slow hashes (yescrypt through libcrypt),
// never in a form the clear text can be recovered from.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// A stored hash starts with '$', which the Base64 alphabet of the older
// scrambled form lacks, so the two forms are told apart by their first byte.
inline constexpr char kPasswordHashMark = '$';

inline bool IsPasswordHash(std::string_view stored) {
    return !stored.empty() && stored.front() == kPasswordHashMark;
}

// A fresh salted hash of `clear`; nothing when the library refuses (a clear
// text holding a zero byte is refused too, as it would be cut short).
std::optional<std::string> HashPassword(std::string_view clear);

// TRUE when `clear` hashes to `hash` under the hash's own salt and settings.
bool VerifyPasswordHash(std::string_view clear, const std::string& hash);

// Compares without stopping at the first difference, so the time a refused
// login takes tells nothing about the stored text.
bool EqualTextsConstantTime(std::string_view a, std::string_view b);

// Where a clear password waiting for its hash came from.
enum class EPendingOrigin {
    // Typed into an editor: it is never stored other than hashed.
    Editor,
    // Decoded from the older scrambled stored form, which stays valid on
    // disk until the hash is made.
    OlderForm,
};

// A clear password waiting for its hash. The record, its snapshots and an
// editor's copies share one object, so a hash made on a worker thread serves
// every copy that still holds this very password, and none that holds another.
class CPendingPassword {
public:
    CPendingPassword(std::string clear, EPendingOrigin origin)
        : m_clear(std::move(clear)), m_origin(origin) {}

    // Never changes, so session threads read it without a lock.
    const std::string& Clear() const { return m_clear; }
    EPendingOrigin Origin() const { return m_origin; }

    std::optional<std::string> Hash() const {
        std::lock_guard lock(m_mutex);
        return m_hash;
    }
    bool HasHash() const {
        std::lock_guard lock(m_mutex);
        return m_hash.has_value();
    }
    void SetHash(std::string hash) {
        std::lock_guard lock(m_mutex);
        m_hash = std::move(hash);
    }
    // The background upgrade has taken this password into its work: a save
    // keeps its older stored form until the hash is made instead of waiting.
    void MarkTakenByUpgrade() { m_takenByUpgrade = true; }
    bool IsTakenByUpgrade() const { return m_takenByUpgrade; }
    // What a save must hash before it writes: an editor's password, or an
    // older form no upgrade has taken.
    bool NeedsHashBeforeSave() const {
        return !m_clear.empty() && !HasHash() &&
               !(m_origin == EPendingOrigin::OlderForm && IsTakenByUpgrade());
    }

private:
    const std::string m_clear;
    const EPendingOrigin m_origin;
    std::atomic<bool> m_takenByUpgrade{false};
    // Guards m_hash: written by a hashing worker, read by whoever saves.
    mutable std::mutex m_mutex;
    std::optional<std::string> m_hash;
};

using PendingPasswords = std::vector<std::shared_ptr<CPendingPassword>>;

// Called on the hashing caller's own thread while the workers run.
using HashProgress = std::function<void(std::size_t done, std::size_t total)>;

// Hashes every password of `work` that has no hash yet, on `threads` threads
// (0: as many as the machine has cores). Returns once all are made, or once
// `stop` is set and the hashes under way are finished. `progress`, when given,
// is called on this thread about ten times a second and once at the end.
void HashPasswordsInParallel(const PendingPasswords& work, const std::atomic<bool>* stop = nullptr,
                             const HashProgress& progress = {}, std::size_t threads = 0);

// The machine's cores, at least 1.
std::size_t CoreCount();

} // namespace bv
