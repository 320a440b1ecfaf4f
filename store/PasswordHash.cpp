#include "store/PasswordHash.h"

#include "store/HashRegionPool.h"

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace bv {
namespace {

// yescrypt with the library's default cost.
constexpr const char* kHashPrefix = "$y$";
// How often a waiting caller hears how far the hashing has come.
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);

bool HoldsZeroByte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The hash of `clear` under `setting` (a fresh salt or a stored hash); nothing
// when the library cannot read the setting, which it tells by NULL or a text
// starting with '*'.
std::optional<std::string> Crypt(std::string_view clear, const char* setting) {
    // crypt_data is large; it does not belong on a session thread's stack.
    auto data = std::make_unique<crypt_data>();
    std::string text(clear);
    CHashRegionScope regions;
    const char* hash = ::crypt_r(text.c_str(), setting, data.get());
    if (!hash || hash[0] != kPasswordHashMark)
        return std::nullopt;
    return std::string(hash);
}

} // namespace

std::optional<std::string> HashPassword(std::string_view clear) {
    if (HoldsZeroByte(clear))
        return std::nullopt;
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn(kHashPrefix, 0, nullptr, 0, salt, sizeof salt))
        return std::nullopt;
    return Crypt(clear, salt);
}

bool VerifyPasswordHash(std::string_view clear, const std::string& hash) {
    if (!IsPasswordHash(hash) || HoldsZeroByte(clear))
        return false;
    const auto computed = Crypt(clear, hash.c_str());
    return computed && EqualTextsConstantTime(*computed, hash);
}

bool EqualTextsConstantTime(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::size_t CoreCount() {
    return std::max(1U, std::thread::hardware_concurrency());
}

void HashPasswordsInParallel(const PendingPasswords& work, const std::atomic<bool>* stop,
                             const HashProgress& progress, std::size_t threads) {
    const std::size_t total = work.size();
    threads = std::min(threads == 0 ? CoreCount() : threads, total);
    std::atomic<std::size_t> next{0};
    // Guards done and running; the caller waits on `changed` for them.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    std::size_t running = threads;

    auto worker = [&] {
        for (;;) {
            if (stop && stop->load())
                break;
            std::size_t index = next.fetch_add(1);
            if (index >= total)
                break;
            CPendingPassword& pending = *work[index];
            if (!pending.HasHash() && !pending.Clear().empty()) {
                // A refused hash stays missing; the save reports it.
                if (auto hash = HashPassword(pending.Clear()))
                    pending.SetHash(std::move(*hash));
            }
            std::lock_guard lock(mutex);
            ++done;
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            changed.wait_for(lock, kProgressPeriod, [&] { return running == 0; });
            if (progress && running > 0) {
                std::size_t made = done;
                lock.unlock();
                progress(made, total);
                lock.lock();
            }
        }
    }
    for (std::thread& thread : pool)
        thread.join();
    if (progress)
        progress(done, total);
}

} // namespace bv
