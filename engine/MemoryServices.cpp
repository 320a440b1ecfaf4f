/*
 * Each engine sink call becomes one SinkRecord appended to Records, in the order of the calls, so
 * a test can read them or wait for them. Fields are reused by kind: Code carries the notify code,
 * event id, refresh part or error kind; Text carries the user id, log text, group name or error
 * detail; ErrorCode is set only for OS errors.
 */
#include "engine/MemoryServices.h"

namespace bv {

void CRecordingSink::SessionNotify(DWORD code, DWORD sessionId) {
    Records.Add({SinkRecord::Kind::Notify, code, sessionId, {}, 0, nullptr});
}

void CRecordingSink::SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    // Id and session are read out before the notice is moved, and its user id goes into Text; the
    // record then owns the notice as a shared pointer to const.
    const DWORD id = notice->SecureEventID;
    const DWORD session = notice->SessionID;
    Records.Add({SinkRecord::Kind::Event, id, session, notice->UserID, 0, std::move(notice)});
}

void CRecordingSink::SessionWindowRefresh(DWORD sessionId, int part) {
    Records.Add({SinkRecord::Kind::Refresh, static_cast<DWORD>(part), sessionId, {}, 0, nullptr});
}

void CRecordingSink::SessionWindowLog(DWORD sessionId, const EngineLogLine& line) {
    Records.Add({SinkRecord::Kind::WindowLog, 0, sessionId, line.Text, 0, nullptr});
}

void CRecordingSink::SessionWindowClose(DWORD sessionId) {
    Records.Add({SinkRecord::Kind::WindowClose, 0, sessionId, {}, 0, nullptr});
}

void CRecordingSink::GroupLogWindowClose(const std::string& groupName) {
    Records.Add({SinkRecord::Kind::GroupClose, 0, 0, groupName, 0, nullptr});
}

void CRecordingSink::ExitCommand() {
    Records.Add({SinkRecord::Kind::Exit, 0, 0, {}, 0, nullptr});
}

void CRecordingSink::ReportOSCallError(int kind, int code, const std::string& detail) {
    Records.Add({SinkRecord::Kind::OSError, static_cast<DWORD>(kind), 0, detail, code, nullptr});
}

} // namespace bv
