// The host's address list: one rule for the list made at start-up and for
// every rebuild of it (before the about box, after an address change).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/FtpEngine.h"
#include "engine/MemoryServices.h"
#include "platform/LocalAddresses.h"
#include "store/Snapshot.h"

using namespace bv;

namespace {

// One fake interface entry. Rows usually give only the name, the address and the flags; the family
// defaults to AF_INET.
struct Interface {
    const char* name;
    const char* address; // nullptr: an entry without an address
    unsigned flags;
    // Only sin_family takes this value, and the address text is still parsed as IPv4. An AF_PACKET
    // row therefore holds a well-formed IPv4 address that must be skipped on its family alone.
    int family = AF_INET;
};

// A getifaddrs list made of `interfaces`, in their order.
class FakeInterfaces {
public:
    // emplace_back() value-initializes each ifaddrs, so every pointer an entry does not set stays
    // null. That includes ifa_next of the last entry and ifa_addr of an entry without an address.
    explicit FakeInterfaces(const std::vector<Interface>& interfaces) {
        ifaddrs* previous = nullptr;
        for (const Interface& i : interfaces) {
            ifaddrs& entry = m_entries.emplace_back();
            // ifa_name is a plain char*, so the row's name is pointed at, not copied; the row
            // strings must outlive this object.
            entry.ifa_name = const_cast<char*>(i.name);
            entry.ifa_flags = i.flags;
            if (i.address) {
                sockaddr_in& address = m_addresses.emplace_back();
                address.sin_family = static_cast<sa_family_t>(i.family);
                ::inet_pton(AF_INET, i.address, &address.sin_addr);
                entry.ifa_addr = reinterpret_cast<sockaddr*>(&address);
            }
            // Entries are linked in row order. A deque is needed because emplace_back on a vector
            // could reallocate and leave earlier ifa_next pointers dangling.
            if (previous)
                previous->ifa_next = &entry;
            previous = &entry;
        }
    }
    // An empty row list gives a null head, as getifaddrs gives for a host with no entries; the
    // no_interfaces row depends on this.
    const ifaddrs* List() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    // Deques: the entries point at each other and at their addresses.
    std::deque<ifaddrs> m_entries;
    std::deque<sockaddr_in> m_addresses;
};

// Flags of 0 in a row stand for an interface that is down.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
constexpr unsigned kLoopbackUp = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

} // namespace

TEST(LocalAddresses, InterfacesThatAreUpWithoutLoopback) {
    struct Row {
        const char* name;
        std::vector<Interface> interfaces;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"one_network",
         {{"lo", "127.0.0.1", kLoopbackUp}, {"eth0", "192.0.2.2", kUp}},
         {"192.0.2.2"}},
        {"system_order",
         {{"eth1", "198.51.100.7", kUp},
          {"lo", "127.0.0.1", kLoopbackUp},
          {"eth0", "192.0.2.2", kUp}},
         {"198.51.100.7", "192.0.2.2"}},
        {"down_left_out",
         {{"lo", "127.0.0.1", kLoopbackUp}, {"eth0", "192.0.2.2", 0}, {"wlan0", "10.0.0.3", kUp}},
         {"10.0.0.3"}},
        {"address_twice",
         {{"eth0", "192.0.2.2", kUp}, {"eth0:1", "192.0.2.2", kUp}},
         {"192.0.2.2"}},
        {"only_loopback", {{"lo", "127.0.0.1", kLoopbackUp}}, {"127.0.0.1"}},
        {"only_down", {{"lo", "127.0.0.1", kLoopbackUp}, {"eth0", "192.0.2.2", 0}}, {"127.0.0.1"}},
        {"no_interfaces", {}, {"127.0.0.1"}},
        {"no_address_and_other_families",
         {{"tun0", nullptr, kUp},
          {"eth0", "192.0.2.2", kUp, AF_PACKET},
          {"eth0", "192.0.2.9", kUp}},
         {"192.0.2.9"}},
        // Only 127.0.0.1 is the loopback the list leaves out.
        {"other_loopback_address", {{"lo", "127.0.0.2", kLoopbackUp}}, {"127.0.0.2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeInterfaces interfaces(row.interfaces);
        std::vector<std::string> list;
        // The return value counts the addresses appended, so it must equal the length of the
        // expected list.
        EXPECT_EQ(AppendLocalIPs(interfaces.List(), list), static_cast<int>(row.expected.size()));
        EXPECT_EQ(list, row.expected);
    }
}

TEST(LocalAddresses, AppendsToWhatTheListHolds) {
    const FakeInterfaces interfaces({{"eth0", "192.0.2.2", kUp}, {"eth1", "198.51.100.7", kUp}});
    std::vector<std::string> list{"203.0.113.1", "198.51.100.7"};
    EXPECT_EQ(AppendLocalIPs(interfaces.List(), list), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"203.0.113.1", "198.51.100.7", "192.0.2.2"}));
}

TEST(LocalAddresses, ALoopbackHomeAddressNeverGoesAway) {
    const std::vector<std::string> list{"192.0.2.2"};
    EXPECT_TRUE(IsStillLocalIP("192.0.2.2", list));
    EXPECT_TRUE(IsStillLocalIP("127.0.0.1", list));
    EXPECT_TRUE(IsStillLocalIP("127.0.1.1", list));
    EXPECT_FALSE(IsStillLocalIP("192.0.2.3", list));
    EXPECT_FALSE(IsStillLocalIP("10.127.0.1", list));
}

// The list the engine keeps after a refresh is the one the start-up rule
// makes of the host's interfaces as they are then, whatever it was given or
// read before.
TEST(LocalAddresses, ARefreshListsByTheStartUpRule) {
    const FakeInterfaces atStart({{"lo", "127.0.0.1", kLoopbackUp}, {"eth0", "192.0.2.2", kUp}});
    // Later, eth0 is down and wlan0 and eth1 come up, in that order after lo.
    const FakeInterfaces later({{"eth0", "192.0.2.2", 0},
                                {"lo", "127.0.0.1", kLoopbackUp},
                                {"wlan0", "10.0.0.3", kUp},
                                {"eth1", "198.51.100.7", kUp}});
    // The reader lambda goes through this pointer, so switching it changes what the engine reads
    // without rebuilding its context.
    const FakeInterfaces* host = &atStart;
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{}, std::vector<std::string>{kLoopbackIP, "203.0.113.1"}}) {
        SCOPED_TRACE(given.size());
        // This is reset on each pass because the previous pass left it pointing at the later host.
        host = &atStart;
        CRecordingSink sink;
        EngineContext context;
        context.Sink = &sink;
        context.Settings = [] { return std::make_shared<const CSettingsSnapshot>(); };
        context.LocalIPs = given;
        context.ReadLocalIPs = [&host](std::vector<std::string>& list) {
            AppendLocalIPs(host->List(), list);
        };
        CFtpEngine engine(std::move(context));
        EXPECT_EQ(engine.LocalIPs(), given.empty() ? std::vector<std::string>{"192.0.2.2"} : given);
        host = &later;
        engine.RefreshLocalIPs();
        EXPECT_EQ(engine.LocalIPs(), (std::vector<std::string>{"10.0.0.3", "198.51.100.7"}));
    }
}
