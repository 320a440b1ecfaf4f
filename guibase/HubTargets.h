#pragma once
// What the windows that take the main window's notices can do. The windows
// connect to the main window's hub with themselves as receivers; plug-ins see
// the open group log windows through IGroupLogView.
#include <memory>

#include "services/LogItem.h"
#include "store/SecureEvents.h"

namespace bv {

class ILogRecordView {
public:
    virtual ~ILogRecordView() = default;
    // Takes the copy of a log line meant for this window.
    virtual void AddLogRecord(std::unique_ptr<CLogItem> item) = 0;
};

class ISessionView : public ILogRecordView {
public:
    // Shows the session again (part 0 everything, part 1 the transfer).
    virtual void UpdateSessionInfo(int part) = 0;
    virtual void CloseView() = 0;
};

class IGroupLogView : public ILogRecordView {
public:
    virtual void CloseView() = 0;
};

class ISecurityEventView {
public:
    virtual ~ISecurityEventView() = default;
    virtual void AddSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) = 0;
};

class IAlertPopup {
public:
    virtual ~IAlertPopup() = default;
    virtual void ShowAlert(const CSecureEvent& definition) = 0;
};

} // namespace bv
