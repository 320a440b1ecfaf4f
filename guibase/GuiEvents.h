#pragma once
// The notices that reach the main window from any thread. Each event owns its
// payload, so whatever the main window does not hand on is freed with it.
#include <QEvent>
#include <memory>
#include <string>

#include "services/LogItem.h"
#include "store/SecureEvents.h"

namespace bv {

// Codes of the server notification that are not session codes.
inline constexpr DWORD NOTIFY_SETTINGS_CHANGED = 1;
inline constexpr DWORD NOTIFY_ACCOUNTS_CHANGED = 2;
inline constexpr DWORD NOTIFY_SESSION_FLAG = 0x8000;

// Command ids that travel as events.
inline constexpr int ID_SERVER_EXIT = 32804;

enum EGuiEvent : int {
    kServerNotifyEvent = QEvent::User + 2,
    kLogRecordEvent = QEvent::User + 3,
    kSecurityEventEvent = QEvent::User + 5,
    kCommandEvent = QEvent::User + 6,
    kCheckLocalIPEvent = QEvent::User + 0x31,
    kSessionWindowEvent = QEvent::User + 0x40,
    kGroupLogCloseEvent = QEvent::User + 0x41,
};

class CServerNotifyEvent : public QEvent {
public:
    CServerNotifyEvent(DWORD code, DWORD sessionId)
        : QEvent(static_cast<Type>(kServerNotifyEvent)), Code(code), SessionID(sessionId) {}
    DWORD Code;
    DWORD SessionID;
};

class CLogRecordEvent : public QEvent {
public:
    explicit CLogRecordEvent(std::shared_ptr<const CLogItem> item)
        : QEvent(static_cast<Type>(kLogRecordEvent)), Item(std::move(item)) {}
    std::shared_ptr<const CLogItem> Item; // shared with the log files' queue
};

class CSecurityEventEvent : public QEvent {
public:
    explicit CSecurityEventEvent(std::unique_ptr<CSecureEventNotify> notice)
        : QEvent(static_cast<Type>(kSecurityEventEvent)), Notice(std::move(notice)) {}
    std::unique_ptr<CSecureEventNotify> Notice;
};

class CCommandEvent : public QEvent {
public:
    // `ask`: FALSE when the command must not ask the user (the last session of
    // a stopped service has gone, or the system asked the program to end).
    CCommandEvent(int id, bool ask) : QEvent(static_cast<Type>(kCommandEvent)), ID(id), Ask(ask) {}
    int ID;
    bool Ask;
};

class CCheckLocalIPEvent : public QEvent {
public:
    CCheckLocalIPEvent() : QEvent(static_cast<Type>(kCheckLocalIPEvent)) {}
};

class CSessionWindowEvent : public QEvent {
public:
    enum Action { Refresh, Log, Close };
    CSessionWindowEvent(Action action, DWORD sessionId, int part = 0,
                        std::unique_ptr<CLogItem> item = nullptr)
        : QEvent(static_cast<Type>(kSessionWindowEvent)), What(action), SessionID(sessionId),
          Part(part), Item(std::move(item)) {}
    Action What;
    DWORD SessionID;
    int Part;
    std::unique_ptr<CLogItem> Item;
};

class CGroupLogCloseEvent : public QEvent {
public:
    explicit CGroupLogCloseEvent(std::string group)
        : QEvent(static_cast<Type>(kGroupLogCloseEvent)), Group(std::move(group)) {}
    std::string Group;
};

} // namespace bv
