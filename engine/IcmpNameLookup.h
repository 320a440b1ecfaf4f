#pragma once
// The client's host name: one ICMP echo to its address and, when an answer
// comes back, a reverse lookup of the address that answered.
#include <string>

#include "UniqueFd.h"

namespace bv {

class CIcmpNameLookup {
public:
    // What a failed Load names in its report.
    static constexpr const char* kName = "ICMP socket";
    static constexpr int kEchoTimeoutMs = 300;
    static constexpr int kEchoDataSize = 64;

    CIcmpNameLookup() = default;
    ~CIcmpNameLookup() { Unload(); }
    CIcmpNameLookup(const CIcmpNameLookup&) = delete;
    CIcmpNameLookup& operator=(const CIcmpNameLookup&) = delete;

    // Opens an ICMP datagram socket; FALSE (with LoadError) when the system
    // refuses one.
    bool Load();
    int LoadError() const { return m_loadError; }
    // TRUE when the echo was answered (name := the answering address's name,
    // "Unknown" without one) or timed out (name unchanged).
    bool Lookup(const std::string& address, std::string& name);
    void Unload() { m_socket.reset(); }
    bool IsLoaded() const { return m_socket.valid(); }

private:
    UniqueFd m_socket;
    int m_loadError = 0;
};

} // namespace bv
