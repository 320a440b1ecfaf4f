#pragma once
// The client's host name: one ICMP echo to its address and, when an answer
// comes back, a reverse lookup of the address that answered.
#include <functional>
#include <string>

#include "platform/UniqueFd.h"

namespace bv {

class CIcmpNameLookup {
public:
    // What a failed Load names in its report.
    static constexpr const char* kName = "ICMP socket";
    static constexpr int kEchoTimeoutMs = 300;
    static constexpr int kEchoDataSize = 64;

    // Opens a socket of the given type (SOCK_DGRAM or SOCK_RAW) for ICMP; -1
    // with errno set when the system refuses it.
    using SocketOpener = std::function<int(int type)>;

    CIcmpNameLookup() = default;
    ~CIcmpNameLookup() { Unload(); }
    CIcmpNameLookup(const CIcmpNameLookup&) = delete;
    CIcmpNameLookup& operator=(const CIcmpNameLookup&) = delete;

    // Finds the ICMP socket the system gives: a datagram one, or a raw one
    // where it allows only those (with the capability for raw sockets); FALSE
    // (with LoadError, the datagram socket's refusal) when it allows neither.
    bool Load();
    int LoadError() const { return m_loadError; }
    // How a lookup waits for its answer: TRUE when `fd` is readable within
    // `ms`; FALSE for a time-out or a wait ended from outside (a session told
    // to stop). Empty: a plain wait.
    using Wait = std::function<bool(int fd, int ms)>;
    // TRUE when the echo was answered (name := the answering address's name,
    // "Unknown" without one); FALSE, the name unchanged, when no answer came
    // in time, an error came back for it, or `wait` gave up.
    bool Lookup(const std::string& address, std::string& name, const Wait& wait = {});
    void Unload() {
        CloseEchoHandle();
        m_bLoaded = false;
    }
    bool IsRaw() const { return m_raw; }

    // Replaces how sockets are opened, for every lookup of the process; an
    // empty opener restores the system's. Lets a test stand for a system that
    // refuses ICMP sockets.
    static void SetSocketOpener(SocketOpener opener);

private:
    // The steps of one lookup: the echo's own socket, the one echo sent, the
    // first reply read and the name taken from it, the socket closed.
    bool OpenEchoHandle();
    // The address (network order) of dotted text or a host name; 0 when the
    // text names none.
    static unsigned ResolveAddress(const std::string& address);
    bool SendEcho(unsigned target);
    bool ReadReply(unsigned target, std::string& name, const Wait& wait);
    void CloseEchoHandle() { m_socket.reset(); }

    UniqueFd m_socket; // the echo handle of the running lookup
    bool m_raw = false;
    bool m_bLoaded = false;
    int m_loadError = 0;
    unsigned short m_ident = 0;
};

// One probe after another with a growing TTL, for the trace route.
class CIcmpTracer {
public:
    static constexpr int kDataSize = 64;

    // How a probe ended.
    enum class EProbe {
        Answered, // an echo reply or a router's message came back
        TimedOut, // nothing came back in time
        Failed,   // the echo could not be sent; the error says why
        Woken,    // the wake descriptor ended the wait
    };
    struct CProbeResult {
        unsigned From = 0;    // the answering node (network order); 0 without one
        bool Reached = false; // the answer was the echo reply
        long Ms = 0;          // what the probe took, answered or not
        int Error = 0;        // errno of a probe that failed
    };

    // The same sockets as the name lookup: datagram, else raw; FALSE (with
    // OpenError, the datagram socket's refusal) when the system refuses both.
    bool Open();
    int OpenError() const { return m_openError; }
    void Close() { m_socket.reset(); }
    // Sends one echo with `ttl` to `target` (network order) and waits up to
    // `timeoutMs` for the echo reply or the router's time-exceeded message;
    // a readable `wakeFd` (-1 for none) ends the wait at once.
    EProbe Probe(unsigned target, int ttl, int timeoutMs, int wakeFd, CProbeResult* result);

private:
    UniqueFd m_socket;
    bool m_raw = false;
    int m_openError = 0;
    unsigned short m_ident = 0;
    unsigned short m_sequence = 0;
};

} // namespace bv
