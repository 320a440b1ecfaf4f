#pragma once
// The listening socket and its acceptor thread: accepts each connection,
// registers, greets and admits its session, and only then starts the
// session's worker; ends sessions when their connection is over.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "store/Records.h"

namespace bv {

class CFtpEngine;
class COnLineClient;

inline constexpr DWORD LISTEN_ACTIVE = 0x1;
inline constexpr DWORD LISTEN_PAUSED = 0x2;
inline constexpr DWORD LISTEN_SOCKET_OPEN = 0x4;

class CHideSocketWnd {
public:
    explicit CHideSocketWnd(CFtpEngine& engine);
    ~CHideSocketWnd();
    CHideSocketWnd(const CHideSocketWnd&) = delete;
    CHideSocketWnd& operator=(const CHideSocketWnd&) = delete;

    // The `-t` switch: the log speaks of a listen thread that is created,
    // suspended and resumed; otherwise of socket notification. Accepting works
    // the same either way.
    void SetUseListenThread(bool use) { m_bUseListenThread = use; }

    // Binds and listens on the configured port and address; FALSE when the
    // socket cannot be made, bound or put to listening.
    bool StartListen();
    // Stops accepting and closes the listening socket; returns when the
    // acceptor thread has ended.
    bool StopListen();
    // Ends the accepting thread and waits for it; the listening socket stays
    // open until StopListen (the program's exit calls both, in this order).
    void StopAcceptor();
    bool IsListening() const { return (m_dwState.load() & LISTEN_ACTIVE) != 0; }
    bool IsSocketOpen() const { return (m_dwState.load() & LISTEN_SOCKET_OPEN) != 0; }
    bool IsPaused() const { return (m_dwState.load() & LISTEN_PAUSED) != 0; }
    // The port the socket is bound to (the configured one, or the one the
    // system chose for port 0); 0 when not listening.
    int ListeningPort() const;
    // The service switch changed: the acceptor looks at it again.
    void WakeAcceptor();

    // Reopens the listening socket when it is gone (the 20-minute self-check).
    void SelfCheck();

    // Why a session reports its end: its connection ended (its worker
    // thread), or the same by another way; other reasons are not reported.
    static constexpr int kClosedReason = 2;
    static constexpr int kOtherClosedReason = 4;
    // The session's connection has ended.
    int OnClientClosed(COnLineClient* client, int reason);

private:
    void AcceptLoop();
    int OnFD_ACCEPT();
    void CloseListenSocket();

    CFtpEngine& m_engine;
    bool m_bUseListenThread = false;
    bool m_bThreadCreated = false;

    // Serialises StartListen and StopListen.
    std::mutex m_controlLock;
    std::atomic<DWORD> m_dwState{0};
    UniqueFd m_sockListen;
    std::atomic<int> m_listenFd{-1};
    UniqueFd m_wake; // eventfd that wakes the acceptor
    std::atomic<bool> m_bStopAccept{false};
    std::thread m_acceptThread;
};

} // namespace bv
