/*
 * Implements a transfer's paced speed limit, its stall limit and rule, and its mapped copy buffer.
 * StartWindow resets the pacer's window, and callers Count the bytes they move. Allowed and
 * ReadyAt then compare those bytes with a pace that grows evenly across the window, one block
 * ahead.
 */
#include "engine/TransferWindow.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace bv {

void CSpeedPacer::StartWindow(TransferTime now, long long budget) {
    m_start = now;
    m_end = now + kTransferWindow;
    // A negative budget becomes 0, which IsLimited reads as no limit.
    m_nBudget = std::max(budget, 0LL);
    m_nUsed = 0;
}

long long CSpeedPacer::Due(long long block) const {
    // Negative once the window is overdrawn, so callers wait for the next window.
    return std::min(block, m_nBudget - m_nUsed);
}

long long CSpeedPacer::Allowed(TransferTime now, long long block) const {
    if (!IsLimited())
        return block;
    const long long due = Due(block);
    if (due <= 0)
        return 0;
    const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(kTransferWindow);
    const auto elapsed =
        std::clamp(now - m_start, TransferClock::duration::zero(), TransferClock::duration(window));
    // The pace: the budget spread over the window, one block ahead of it.
    const long double share = static_cast<long double>(elapsed.count()) / window.count();
    // Example: budget 1000, block 100, half the window gone gives paced = min(1000, 500 + 100) =
    // 600. With 450 used, 600 - 450 ≥ 100, so 100 is allowed.
    const long long paced = std::min(m_nBudget, static_cast<long long>(share * m_nBudget) + block);
    return paced - m_nUsed >= due ? due : 0;
}

TransferTime CSpeedPacer::ReadyAt(long long block) const {
    if (!IsLimited())
        return m_start;
    const long long due = Due(block);
    if (due <= 0)
        return m_end;
    // Allowed passes once share × budget + block ≥ used + due. Example: used 450, due 100, block
    // 100 gives ahead 450, which is 0.45 s into the window.
    const long long ahead = m_nUsed + due - block; // what the pace must reach
    if (ahead <= 0)
        return m_start;
    const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(kTransferWindow);
    const auto wait = std::chrono::nanoseconds(static_cast<long long>(
        static_cast<long double>(ahead) / m_nBudget * window.count() + 0.999L));
    return std::min(m_end, m_start + std::chrono::duration_cast<TransferClock::duration>(wait));
}

std::chrono::milliseconds StallLimit(TransferWay way, int idleTimeOutSeconds, int downloadStallMs) {
    if (way == TransferWay::Download)
        return std::chrono::milliseconds(std::max(downloadStallMs, 1));
    return std::chrono::seconds(std::max(idleTimeOutSeconds, 0));
}

void CStallRule::Start(TransferTime now, std::chrono::milliseconds limit) {
    m_last = now;
    m_limit = limit;
}

bool CStallRule::IsStalled(TransferTime now) const {
    return m_limit.count() > 0 && now - m_last >= m_limit;
}

TransferTime CStallRule::Deadline() const {
    if (m_limit.count() <= 0)
        return TransferTime::max();
    return m_last + m_limit;
}

CTransferBuffer::~CTransferBuffer() {
    if (m_data)
        ::munmap(m_data, m_nSize);
}

bool CTransferBuffer::Reserve(std::size_t size) {
    // The buffer never shrinks.
    if (size <= m_nSize)
        return true;
    // Filled in at once: touched page by page, the first use of a fresh
    // buffer faulted under the process's memory map lock, which hundreds of
    // transfers starting and ending together kept taken for writing.
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    // The old mapping goes only after the new one succeeded, so a failed Reserve keeps the old
    // buffer.
    if (m_data)
        ::munmap(m_data, m_nSize);
    m_data = static_cast<char*>(mapped);
    m_nSize = size;
    return true;
}

} // namespace bv
