#pragma once
// The passwords loaded in the older scrambled form become hashes on worker
// threads right after the load, over all cores but one (left to the window
// and the sessions), so that no save waits for them. Sessions log in against the clear text
// meanwhile, as before.
#include <chrono>

namespace bv {

// Takes every older-form password of g_UserManager that has no hash yet and
// starts hashing them; when all are made they become the live accounts'
// stored form and a new snapshot is published. Nothing happens while an
// upgrade runs or when there is nothing to hash. Call it without holding the
// settings write lock.
void StartPasswordUpgrade();

// Stops the upgrade once the hashes under way are made and waits for it. The
// hashes made so far stay with their passwords (a save writes them); the
// rest keep their older form until the next start. Call it without holding
// the settings write lock.
void StopPasswordUpgrade();

// TRUE when no upgrade runs any more (finished or stopped) within `timeout`.
bool WaitPasswordUpgrade(std::chrono::milliseconds timeout);

} // namespace bv
