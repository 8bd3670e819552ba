/*
 * Reads address text into bytes, matches it against networks, and picks the client's address out
 * of forwarding headers. Everything goes through ParseAddress, so an IPv4-mapped address and its
 * plain IPv4 form compare equal and print alike. ClientAddress believes the headers only when the
 * peer is in the proxy list, and walks their entries from the last one backwards. AddressGroup
 * then shortens an address to the key it is counted under.
 */
#include "faced/http/ClientAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <optional>

namespace ovrano::faced {

namespace {

// With v6 false only the first four bytes carry the address and the rest stay zero.
struct Parsed {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// An IPv4-mapped IPv6 address is read as the IPv4 address it carries.
std::optional<Parsed> ParseAddress(std::string_view text) {
    // 45 characters is the longest text form of an IPv6 address, so longer input is turned away
    // before it is copied.
    if (text.size() > 45) {
        return std::nullopt;
    }
    // inet_pton needs a terminating zero, which a view into a header does not have.
    const std::string copy(text);
    Parsed parsed;
    if (inet_pton(AF_INET, copy.c_str(), parsed.bytes.data()) == 1) {
        return parsed;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) {
        return std::nullopt;
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, parsed.bytes.begin());
        return parsed;
    }
    parsed.v6 = true;
    std::copy(v6.s6_addr, v6.s6_addr + 16, parsed.bytes.begin());
    return parsed;
}

std::string Text(const Parsed& address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

} // namespace

bool AddressRange::Contains(std::string_view address) const {
    const auto parsed = ParseAddress(address);
    if (!parsed || parsed->v6 != v6) {
        return false;
    }
    // Compares from the highest bit down: bit 10 is in byte 1 under mask 0x20. A prefix of 20
    // checks bytes 0 and 1 whole and the upper half of byte 2; a prefix of 0 matches every address
    // of the same family.
    for (unsigned bit = 0; bit < prefix; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((parsed->bytes[bit / 8] & mask) != (bytes[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

Expected<AddressRange> ParseAddressRange(std::string_view text) {
    const auto bad = [text] {
        return Failure{"not an address or ADDRESS/PREFIX: " + std::string(text.substr(0, 60))};
    };
    const std::size_t slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text.
    const auto address = ParseAddress(text.substr(0, slash));
    if (!address) {
        return bad();
    }
    AddressRange range;
    range.v6 = address->v6;
    range.bytes = address->bytes;
    // A mapped address has already become IPv4 here, so its prefix counts within 32 bits and one
    // of 120 is refused.
    const unsigned bits = range.v6 ? 128 : 32;
    range.prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // Three digits at most keep the sum below 1000, so it cannot overflow before the range
        // check.
        if (digits.empty() || digits.size() > 3) {
            return bad();
        }
        unsigned prefix = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return bad();
            }
            prefix = prefix * 10 + static_cast<unsigned>(c - '0');
        }
        if (prefix > bits) {
            return bad();
        }
        range.prefix = prefix;
    }
    return range;
}

bool IsTrusted(const std::vector<AddressRange>& proxies, std::string_view address) {
    for (const AddressRange& proxy : proxies) {
        if (proxy.Contains(address)) {
            return true;
        }
    }
    return false;
}

std::string ClientAddress(const std::vector<AddressRange>& proxies, const std::string& peer,
                          const std::vector<std::string_view>& forwardedFor, unsigned hops) {
    if (forwardedFor.empty() || !IsTrusted(proxies, peer)) {
        return peer;
    }
    std::vector<std::string_view> entries;
    // Several header values are joined into one list in their order. An empty piece stays as an
    // entry: it takes up a hop, and the walk ends at the peer if it reaches it.
    for (std::string_view value : forwardedFor) {
        for (;;) {
            const std::size_t comma = value.find(',');
            entries.push_back(Trimmed(value.substr(0, comma)));
            if (comma == std::string_view::npos) {
                break;
            }
            value.remove_prefix(comma + 1);
        }
    }
    // Walked back from the hop the peer added; a hop further back than `hops` was written by the client.
    const std::size_t walk = std::min<std::size_t>(std::max(hops, 1u), entries.size());
    // With entries A, B, C and hops 2, C is read first and returned unless it is a trusted proxy;
    // then B is returned, trusted or not. Zero hops count as one.
    for (std::size_t step = 1; step <= walk; ++step) {
        const auto address = ParseAddress(entries[entries.size() - step]);
        if (!address) {
            return peer;
        }
        const std::string text = Text(*address);
        if (step == walk || !IsTrusted(proxies, text)) {
            return text;
        }
    }
    return peer;
}

std::string AddressGroup(const std::string& address) {
    const auto parsed = ParseAddress(address);
    // Text that is no address is its own key, so it is still counted.
    if (!parsed) {
        return address;
    }
    if (!parsed->v6) {
        return Text(*parsed);
    }
    Parsed network = *parsed;
    // Keeps the first 8 bytes, 64 bits, so all addresses that differ only in the lower half share
    // one key.
    std::fill(network.bytes.begin() + 8, network.bytes.end(), 0);
    return Text(network) + "/64";
}

} // namespace ovrano::faced
