#pragma once
// The monitoring windows connect to the main window's hub with themselves as
// receivers and need no interface of their own; plug-ins see the open group
// log windows through IGroupLogView, and the alert pop-up is made by hook.
#include <memory>

#include "services/LogItem.h"
#include "store/SecureEvents.h"

namespace bv {

class IGroupLogView {
public:
    virtual ~IGroupLogView() = default;
    // Takes the copy of a log line meant for this window.
    virtual void AddLogRecord(std::unique_ptr<CLogItem> item) = 0;
    virtual void CloseView() = 0;
};

class IAlertPopup {
public:
    virtual ~IAlertPopup() = default;
    virtual void ShowAlert(const CSecureEvent& definition) = 0;
};

} // namespace bv
