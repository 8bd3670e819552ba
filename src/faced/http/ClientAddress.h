// Who a client is: its own address, or behind a proxy we trust the address that proxy saw, so that the
// throttle, the limits per address and the log count people rather than the proxy.
#pragma once

#include "platform/Expected.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

// An IPv4 or IPv6 network: an address and how many of its leading bits count.
struct AddressRange {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    unsigned prefix = 0;

    // False for text that is not an address (IPv4-mapped IPv6 counts as IPv4).
    bool Contains(std::string_view address) const;
};

// "ADDRESS" (the one address) or "ADDRESS/PREFIX"; fails with a message that names the text.
Expected<AddressRange> ParseAddressRange(std::string_view text);

bool IsTrusted(const std::vector<AddressRange>& proxies, std::string_view address);

// The client's address for a connection from peer: the peer itself unless it is a trusted proxy; then
// the X-Forwarded-For hop (of the values in the order the headers came) that the proxy `hops` steps
// away added: with one proxy (hops 1) the last hop, which the trusted peer wrote itself, so that what
// a client sends in the header never counts, whatever its own address. With a chain of proxies, each
// hop walked back over must be a trusted proxy: the first that is not is the client. Fewer hops than
// `hops` name the first of them; a hop that is not an address, or a header missing, leaves the peer.
// The result is the address in its usual text form.
std::string ClientAddress(const std::vector<AddressRange>& proxies, const std::string& peer,
                          const std::vector<std::string_view>& forwardedFor, unsigned hops = 1);

// The key under which an address is counted: an IPv6 address stands for its /64, which one customer
// holds as a whole; an IPv4 address for itself.
std::string AddressGroup(const std::string& address);

} // namespace ovrano::faced
