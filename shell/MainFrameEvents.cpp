// The main window as the hub of every notice: the events the engine and the
// services post are relayed to the windows through the hub, and a security
// event is alerted by the alert settings (pop-up, sound).
#include "shell/BVSMainFrame.h"

#include <QEvent>
#include <chrono>
#include <memory>
#include <thread>

#include "guibase/GuiEvents.h"
#include "platform/LocalAddresses.h"
#include "shell/SettingsCommit.h"
#include "shell/SoundPlayer.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/StoreGlobals.h"
#include "store/SystemUtil.h"

namespace bv {

namespace {
constexpr std::chrono::milliseconds kLocalIPSettle{300};
} // namespace

void CBVSMainFrame::customEvent(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kServerNotifyEvent: {
        auto* notice = static_cast<CServerNotifyEvent*>(event);
        OnServerNotify(notice->Code, notice->SessionID);
        break;
    }
    case kLogRecordEvent:
        OnLogRecord(std::move(static_cast<CLogRecordEvent*>(event)->Item));
        break;
    case kSecurityEventEvent:
        OnSecurityEvent(std::move(static_cast<CSecurityEventEvent*>(event)->Notice));
        break;
    case kCommandEvent: {
        auto* command = static_cast<CCommandEvent*>(event);
        if (command->ID == ID_SERVER_EXIT)
            m_host.ExitCommand(command->Ask);
        else
            m_commands->Dispatch(command->ID);
        break;
    }
    case kCheckLocalIPEvent:
        OnCheckLocalIP();
        break;
    case kSessionWindowEvent: {
        auto* session = static_cast<CSessionWindowEvent*>(event);
        if (session->What == CSessionWindowEvent::Refresh)
            emit m_hub->SessionRefresh(session->SessionID, session->Part);
        else if (session->What == CSessionWindowEvent::Log && session->Item)
            emit m_hub->SessionLogRecord(session->SessionID, *session->Item);
        else if (session->What == CSessionWindowEvent::Close)
            emit m_hub->SessionClosed(session->SessionID);
        break;
    }
    case kGroupLogCloseEvent:
        emit m_hub->GroupLogClosed(static_cast<CGroupLogCloseEvent*>(event)->Group);
        break;
    default:
        QMainWindow::customEvent(event);
    }
}

void CBVSMainFrame::OnCheckLocalIP() {
    // The system may still be changing its addresses.
    std::this_thread::sleep_for(kLocalIPSettle);
    const std::vector<std::string> local = m_engine.RefreshLocalIPs();
    const std::string bound = m_engine.BoundHomeIP();
    // The list leaves loopback out, yet a server kept to this host by a
    // loopback address must not be opened to every network.
    if (bound.empty() || IsStillLocalIP(bound, local))
        return;
    // Kept in memory until the next save. The notice is delivered after the
    // listener has started again, so the windows show the new state.
    CSettingsCommit(NOTIFY_SETTINGS_CHANGED).Commit([] {
        g_ServerConfig.ServerHomeIP.clear();
        return true;
    });
    m_engine.RestartListening();
}

void CBVSMainFrame::OnServerNotify(DWORD code, DWORD sessionId) {
    emit m_hub->ServerNotice(code, sessionId);
    UpdateServerState();
}

void CBVSMainFrame::OnLogRecord(std::shared_ptr<const CLogItem> item) {
    if (item)
        m_hub->DispatchLogRecord(*item);
}

void CBVSMainFrame::OnSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    if (!notice || !notice->IsValidID())
        return;
    const CSecureEvent* definition = g_SecureManager.FindEvent(notice->SecureEventID);
    if (!definition)
        return;
    if (g_SecureManager.IsSelCustomEvent(SCE_POPUP) && definition->IsFlag(SEF_POPUP))
        emit m_hub->AlertRequested(*definition);
    if (g_SecureManager.IsSelCustomEvent(SCE_SOUND) && definition->IsFlag(SEF_SOUND)) {
        if (definition->IsFlag(SEF_DEF_SOUND)) {
            if (definition->SndDefValue > 0)
                PlayWaveResource(static_cast<unsigned>(definition->SndDefValue));
        } else {
            PlayWaveFile(definition->SndFileName);
        }
    }
    emit m_hub->SecurityEvent(*notice);
}

} // namespace bv
