#pragma once
// The host's local IPv4 addresses, by one rule wherever they are listed: at
// start-up, in the rebuild before the about box and after an address change,
// in the server settings' choice of home address and in the mail report.
#include <string>
#include <vector>

struct ifaddrs;
struct sockaddr;

namespace bv {

inline constexpr const char* kLoopbackIP = "127.0.0.1";

// Appends to `list` the IPv4 addresses of the interfaces in `interfaces` (a
// getifaddrs list) that are up, in that order, each once and without
// 127.0.0.1; when none was appended, "127.0.0.1" alone. Returns how many were
// appended. `list` is not emptied: a rebuild empties it first.
int AppendLocalIPs(const ifaddrs* interfaces, std::vector<std::string>& list);
// The same with this host's interfaces as they are now.
int GetLocalIPList(std::vector<std::string>& list);

// Whether `address` (dotted) is one of this host's loopback addresses,
// 127.0.0.0/8.
bool IsLoopbackIP(const std::string& address);
// The same for a socket address: IPv4 127.0.0.0/8, IPv6 ::1, or an IPv4
// loopback address mapped into IPv6. A null address is not loopback.
bool IsLoopbackAddress(const sockaddr* address);

// Whether a server may go on listening on `address`: it is one of `list`, or
// a loopback address, which never goes away although the list leaves it out.
bool IsStillLocalIP(const std::string& address, const std::vector<std::string>& list);

} // namespace bv
