/*
 * Runs at most one background upgrade at a time, turning older-form passwords into hashes. Start
 * collects the pending passwords under the settings write lock and hands them to a worker thread.
 * Run hashes them, applies them to the live accounts and publishes a snapshot. Stop and Wait
 * coordinate with that thread through m_stop and m_finished.
 */
#include "store/PasswordUpgrade.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/PasswordHash.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {
namespace {

class CPasswordUpgrade {
public:
    // Joins a running upgrade, so the thread object is never destroyed while joinable, which would
    // end the program.
    ~CPasswordUpgrade() { Stop(); }

    void Start() {
        std::lock_guard control(m_controlMutex);
        if (m_thread.joinable()) {
            // A finished thread must still be joined before m_thread can be assigned a new one.
            if (!IsFinished())
                return;
            m_thread.join();
        }
        PendingPasswords work;
        {
            auto lock = LockSettingsForWrite();
            for (int i = 0; i < g_UserManager.GetCount(); ++i) {
                const auto& pending = g_UserManager.GetUser(i)->PendingPassword();
                if (pending && pending->Origin() == EPendingOrigin::OlderForm &&
                    !pending->IsTakenByUpgrade() && pending->NeedsHashBeforeSave()) {
                    // Marking makes a save keep the older form instead of hashing it, and makes a
                    // later Start skip this password.
                    pending->MarkTakenByUpgrade();
                    work.push_back(pending);
                }
            }
        }
        if (work.empty())
            return;
        // Both are reset before the thread starts, so Wait cannot see the previous run's finished
        // state.
        m_stop = false;
        SetFinished(false);
        m_thread = std::thread([this, work = std::move(work)] { Run(work); });
    }

    void Stop() {
        std::lock_guard control(m_controlMutex);
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
    }

    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_stateMutex);
        return m_stateChanged.wait_for(lock, timeout, [this] { return m_finished; });
    }

private:
    void Run(const PendingPasswords& work) {
        // One core is left to the window and the sessions.
        HashPasswordsInParallel(work, &m_stop, {}, std::max<std::size_t>(1, CoreCount() - 1));
        if (!m_stop) {
            // The hash belongs to its very password object: an account whose
            // password an editor changed meanwhile holds another one and
            // keeps it.
            {
                auto lock = LockSettingsForWrite();
                for (int i = 0; i < g_UserManager.GetCount(); ++i)
                    g_UserManager.GetUser(i)->ApplyPendingHash();
            }
            PublishSettings();
        }
        // Set after a stop as well as after a full run, so Wait returns in both cases.
        SetFinished(true);
    }

    bool IsFinished() {
        std::lock_guard lock(m_stateMutex);
        return m_finished;
    }
    void SetFinished(bool finished) {
        std::lock_guard lock(m_stateMutex);
        m_finished = finished;
        m_stateChanged.notify_all();
    }

    // Serialises Start and Stop, which own m_thread.
    std::mutex m_controlMutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Guards m_finished; m_stateChanged tells waiters it changed.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    // True until the first Start, so a Wait before any upgrade returns at once.
    bool m_finished = true;
};

// Built on first use; its destructor stops the thread when the program exits.
CPasswordUpgrade& Upgrade() {
    static CPasswordUpgrade upgrade;
    return upgrade;
}

} // namespace

void StartPasswordUpgrade() {
    Upgrade().Start();
}

void StopPasswordUpgrade() {
    Upgrade().Stop();
}

bool WaitPasswordUpgrade(std::chrono::milliseconds timeout) {
    return Upgrade().Wait(timeout);
}

} // namespace bv
