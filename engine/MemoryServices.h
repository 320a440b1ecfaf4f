#pragma once
// In-memory neighbours of the engine: they keep what the engine hands them,
// for tests and benchmarks, and let a reader wait for a condition.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/EngineSink.h"

namespace bv {

// One call the engine made on its sink.
struct SinkRecord {
    enum class Kind { Notify, Event, Refresh, WindowLog, WindowClose, GroupClose, Exit, OSError };
    Kind What = Kind::Notify;
    DWORD Code = 0; // notify code, event id, refresh part, error kind
    DWORD SessionID = 0;
    std::string Text; // group name, error detail, log text
    int ErrorCode = 0;
    std::shared_ptr<const CSecureEventNotify> Notice;
};

// Keeps what it is given and wakes a waiter on every addition.
template <typename T> class CRecorder {
public:
    void Add(T item) {
        {
            std::lock_guard lock(m_lock);
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
    }
    std::vector<T> Items() const {
        std::lock_guard lock(m_lock);
        return m_items;
    }
    void Clear() {
        std::lock_guard lock(m_lock);
        m_items.clear();
    }
    // TRUE when the condition held before the deadline.
    bool WaitFor(const std::function<bool(const std::vector<T>&)>& condition,
                 std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return condition(m_items); });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<T> m_items;
};

class CRecordingSink final : public IEngineSink {
public:
    void SessionNotify(DWORD code, DWORD sessionId) override;
    void SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) override;
    void SessionWindowRefresh(DWORD sessionId, int part) override;
    void SessionWindowLog(DWORD sessionId, const EngineLogLine& line) override;
    void SessionWindowClose(DWORD sessionId) override;
    void GroupLogWindowClose(const std::string& groupName) override;
    void ExitCommand() override;
    void ReportOSCallError(int kind, int code, const std::string& detail) override;

    CRecorder<SinkRecord> Records;
};

class CMemoryLog final : public IEngineLog {
public:
    void PostLog(EngineLogLine line) override { Lines.Add(std::move(line)); }
    CRecorder<EngineLogLine> Lines;
};

class CMemoryStats final : public IStatsSink {
public:
    void AddSessionTime(const SessionTimeRecord& record) override { Records.Add(record); }
    void AddFileTransfer(const FileTransferRecord& record) override { Transfers.Add(record); }
    CRecorder<SessionTimeRecord> Records;
    CRecorder<FileTransferRecord> Transfers;
};

class CMemoryReport final : public IReportSink {
public:
    void AddReportLine(const std::string& line) override { Lines.Add(line); }
    CRecorder<std::string> Lines;
};

} // namespace bv
