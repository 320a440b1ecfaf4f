#include "platform/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace bv {

int AppendLocalIPs(const ifaddrs* interfaces, std::vector<std::string>& list) {
    int appended = 0;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface that is down answers nobody.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) ||
            std::string(text) == kLoopbackIP ||
            std::find(list.begin(), list.end(), text) != list.end())
            continue;
        list.emplace_back(text);
        ++appended;
    }
    // Only this call's additions are counted, so the fallback is appended whenever nothing new was
    // found.
    if (appended == 0) {
        list.emplace_back(kLoopbackIP);
        ++appended;
    }
    return appended;
}

int GetLocalIPList(std::vector<std::string>& list) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return AppendLocalIPs(nullptr, list);
    const int appended = AppendLocalIPs(interfaces, list);
    ::freeifaddrs(interfaces);
    return appended;
}

bool IsLoopbackIP(const std::string& address) {
    return address.rfind("127.", 0) == 0;
}

bool IsLoopbackAddress(const sockaddr* address) {
    if (!address)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) && IsLoopbackIP(text);
    }
    if (address->sa_family != AF_INET6)
        return false;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
        return true;
    // The mapped form's last four bytes are the IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) &&
           ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text) &&
           IsLoopbackIP(text);
}

bool IsStillLocalIP(const std::string& address, const std::vector<std::string>& list) {
    return IsLoopbackIP(address) || std::find(list.begin(), list.end(), address) != list.end();
}

} // namespace bv
