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
class CHideSocketWnd;
class COnLineClient;

inline constexpr DWORD LISTEN_ACTIVE = 0x1;
inline constexpr DWORD LISTEN_PAUSED = 0x2;
inline constexpr DWORD LISTEN_SOCKET_OPEN = 0x4;

// The thread that watches the listening socket and runs the accept for each
// connection that waits.
class CListenThread {
public:
    CListenThread() = default;
    ~CListenThread();
    CListenThread(const CListenThread&) = delete;
    CListenThread& operator=(const CListenThread&) = delete;

    // Starts the loop for `wnd`; FALSE when no thread could be started.
    bool Start(CHideSocketWnd* wnd);
    // The loop: while it is not told to stop, each connection that waits is
    // accepted.
    void Run();
    // Waits for the thread to end; the loop must have been told to stop.
    void Join();
    bool IsRunning() const { return m_thread.joinable(); }

    std::atomic<bool> m_bLoopEnded{false};
    std::atomic<bool> m_bStop{false};
    CHideSocketWnd* m_pWnd = nullptr;

private:
    std::thread m_thread;
};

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
    // listen thread has ended.
    bool StopListen();
    // Asks the listen thread to stop and looks every 10 ms, at most 10
    // times, whether its loop has ended.
    void StopListenThread();
    // TRUE only when `sock` (kListenSocket: the listening socket) is
    // readable within the given time. A wake-up of the listen thread ends
    // the wait early, without the socket readable.
    bool SelectReadable(int sock, long seconds, long microseconds);
    static constexpr int kListenSocket = 0;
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
    friend class CListenThread;
    int OnFD_ACCEPT();
    // A connection past the places of sessions not yet logged in: answered
    // and closed at once; `report` logs it.
    void RefuseOverPreLoginCap(const UniqueFd& accepted, const std::string& clientIp, bool report);
    void CloseListenSocket();
    // Ends the listen thread and waits for it.
    void EndListenThread();

    CFtpEngine& m_engine;
    bool m_bUseListenThread = false;
    bool m_bThreadCreated = false;

    // Serialises StartListen and StopListen.
    std::mutex m_controlLock;
    std::atomic<DWORD> m_dwState{0};
    UniqueFd m_sockListen;
    std::atomic<int> m_listenFd{-1};
    UniqueFd m_wake; // eventfd that wakes the listen thread
    CListenThread m_listenThread;
};

} // namespace bv
