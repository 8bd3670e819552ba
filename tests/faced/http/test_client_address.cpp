// The client's address behind trusted proxies, the ranges they are given as, and the /64 grouping.
#include "faced/http/ClientAddress.h"

#include <gtest/gtest.h>

namespace ovrano::faced {

namespace {

// The proxies trusted are 10.0.0.0/24 and ::1; a client may be inside that range as well as outside.
struct ForwardCase {
    const char* name;
    const char* peer;
    // One element is the value of one header, which may itself be a comma-separated list.
    // ForgedHopBeforeTheProxysOwn and ListInOneHeader split the same two addresses differently and
    // expect the same client.
    std::vector<std::string_view> forwardedFor;
    const char* client;
    unsigned hops = 1;
};

class Forwarded : public testing::TestWithParam<ForwardCase> {};

TEST_P(Forwarded, NamesTheClientOnlyFromATrustedPeer) {
    // Both literals are valid ranges, so the results are dereferenced without a check.
    const std::vector<AddressRange> proxies = {*ParseAddressRange("10.0.0.0/24"), *ParseAddressRange("::1")};
    const ForwardCase& c = GetParam();
    EXPECT_EQ(ClientAddress(proxies, c.peer, c.forwardedFor, c.hops), c.client);
}

INSTANTIATE_TEST_SUITE_P(
    ClientAddress, Forwarded,
    testing::Values(
        ForwardCase{"NoHeader", "10.0.0.5", {}, "10.0.0.5"},
        ForwardCase{"FromTheProxy", "10.0.0.5", {"192.0.2.7"}, "192.0.2.7"},
        ForwardCase{"UntrustedPeerIsItself", "192.0.2.9", {"192.0.2.7"}, "192.0.2.9"},
        ForwardCase{"ForgedHopBeforeTheProxysOwn", "10.0.0.5", {"203.0.113.1", "192.0.2.7"}, "192.0.2.7"},
        ForwardCase{"ListInOneHeader", "10.0.0.5", {"203.0.113.1, 192.0.2.7"}, "192.0.2.7"},
        // A client whose own address lies in the trusted range is that address, whatever it forged.
        ForwardCase{"ClientInsideTheRangeCannotForge", "10.0.0.5", {"203.0.113.1, 10.0.0.9"}, "10.0.0.9"},
        ForwardCase{"ClientInsideTheRangeAlone", "10.0.0.5", {"10.0.0.9"}, "10.0.0.9"},
        ForwardCase{
            "TwoProxiesClientOutside", "10.0.0.5", {"203.0.113.1, 192.0.2.7, 10.0.0.9"}, "192.0.2.7", 2},
        ForwardCase{
            "TwoProxiesClientInside", "10.0.0.5", {"203.0.113.1, 10.0.0.20", "10.0.0.9"}, "10.0.0.20", 2},
        // The farther proxy was passed by: the nearer one saw the client itself.
        ForwardCase{"TwoProxiesOneBypassed", "10.0.0.5", {"203.0.113.1, 192.0.2.7"}, "192.0.2.7", 2},
        ForwardCase{"FewerHopsThanProxies", "10.0.0.5", {"10.0.0.9"}, "10.0.0.9", 2},
        ForwardCase{"NotAnAddress", "10.0.0.5", {"unknown"}, "10.0.0.5"},
        ForwardCase{"NotAnAddressTwoProxiesAway", "10.0.0.5", {"unknown, 10.0.0.9"}, "10.0.0.5", 2},
        ForwardCase{"PortIsNotAnAddress", "10.0.0.5", {"192.0.2.7:443"}, "10.0.0.5"},
        ForwardCase{"Ipv6Written", "::1", {" 2001:DB8:0:0::1 "}, "2001:db8::1"},
        ForwardCase{"MappedIpv4", "10.0.0.5", {"::ffff:192.0.2.7"}, "192.0.2.7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressRange, ParsesAddressesAndPrefixes) {
    EXPECT_TRUE(ParseAddressRange("10.0.0.0/8")->Contains("10.200.1.1"));
    EXPECT_FALSE(ParseAddressRange("10.0.0.0/8")->Contains("11.0.0.1"));
    // An IPv4 address written in its IPv6-mapped form is matched as the IPv4 address it carries.
    EXPECT_TRUE(ParseAddressRange("127.0.0.1")->Contains("::ffff:127.0.0.1"));
    EXPECT_FALSE(ParseAddressRange("127.0.0.1")->Contains("127.0.0.2"));
    EXPECT_TRUE(ParseAddressRange("2001:db8::/32")->Contains("2001:db8:ffff::1"));
    EXPECT_FALSE(ParseAddressRange("2001:db8::/32")->Contains("10.0.0.1"));
    EXPECT_TRUE(ParseAddressRange("0.0.0.0/0")->Contains("192.0.2.1"));
    // A prefix of 33 or 129 is one past the widest of its family, 32 and 128. "0008" is refused
    // although its value, 8, would fit, and a host name is not resolved.
    for (const char* bad : {"", "10.0.0.0/", "10.0.0.0/33", "::1/129", "10.0.0.0/x", "proxy.example",
                            "10.0.0/8", "10.0.0.0/0008"}) {
        EXPECT_FALSE(ParseAddressRange(bad)) << bad;
    }
}

TEST(AddressGroup, Ipv6ByItsSlash64AndIpv4Alone) {
    // A /64 keeps the first four 16-bit groups, here 2001:db8:1:2, so hosts that differ only from
    // the fifth group on share one key.
    EXPECT_EQ(AddressGroup("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(AddressGroup("2001:db8:1:2:bbbb::9"), "2001:db8:1:2::/64");
    EXPECT_NE(AddressGroup("2001:db8:1:3::1"), AddressGroup("2001:db8:1:2::1"));
    // An IPv4 address is its own group, and the mapped form gives the same key, so one client
    // cannot count as two.
    EXPECT_EQ(AddressGroup("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(AddressGroup("::ffff:192.0.2.7"), "192.0.2.7");
}

} // namespace

} // namespace ovrano::faced
