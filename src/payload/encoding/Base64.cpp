/*
 * Encodes bytes to padded Base64 and decodes it back, using tables built at compile time from
 * kBase64Alphabet. The encoder takes three bytes at a time as two 12-bit values, each giving two
 * characters, then deals with the one or two bytes left over. The decoder takes four characters at
 * a time and gives no bytes at all if one group is bad.
 */
#include "payload/encoding/Base64.h"

#include <array>
#include <cstring>

namespace ovrano {

namespace {

// Two output characters for every 12-bit value, so that three bytes take two look-ups.
struct PairTable {
    std::array<char, 2 * 4096> chars{};
    constexpr PairTable() {
        for (int v = 0; v < 4096; ++v) {
            chars[2 * v] = kBase64Alphabet[v >> 6];
            chars[2 * v + 1] = kBase64Alphabet[v & 63];
        }
    }
};
constexpr PairTable kPairs;

// Real values stop at 63, so the top two bits mark a bad character.
constexpr std::uint8_t kInvalid = 0xFF;
struct DecodeTable {
    std::array<std::uint8_t, 256> values{};
    constexpr DecodeTable() {
        values.fill(kInvalid);
        for (int i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
        }
    }
};
constexpr DecodeTable kValues;

} // namespace

std::string Base64Encode(const std::uint8_t* data, std::uint32_t count) {
    if (count == 0) {
        return {};
    }
    // Widening `count` first keeps the + 2 from wrapping near the 32-bit limit; 4 bytes give 4 *
    // (6 / 3) = 8 characters.
    std::string text(4 * ((static_cast<std::size_t>(count) + 2) / 3), '\0');
    char* out = text.data();
    const std::uint8_t* in = data;
    const std::uint8_t* const whole = data + count / 3 * 3;
    for (; in != whole; in += 3, out += 4) {
        const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
        std::memcpy(out, &kPairs.chars[2 * (v >> 12)], 2);
        std::memcpy(out + 2, &kPairs.chars[2 * (v & 0xFFF)], 2);
    }
    switch (count % 3) {
    case 1: {
        // Four zero bits fill up the 12: 0x4D becomes 0x4D0, indices 19 and 16.
        const unsigned v = unsigned{in[0]} << 4;
        std::memcpy(out, &kPairs.chars[2 * v], 2);
        out[2] = '=';
        out[3] = '=';
        break;
    }
    case 2: {
        // 0x4D 0x61 gives 0x4D6 for the pair; the last 4 bits, 1, shift to index 4.
        const unsigned v = (unsigned{in[0]} << 8) | in[1];
        std::memcpy(out, &kPairs.chars[2 * (v >> 4)], 2);
        out[2] = kBase64Alphabet[(v & 0xF) << 2];
        out[3] = '=';
        break;
    }
    default:
        break;
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return std::vector<std::uint8_t>{};
    }
    const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // 8 characters with one pad hold 8 / 4 * 3 - 1 = 5 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - pad);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* out = bytes.data();
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const bool last = g + 1 == groups;
        const std::uint8_t a = kValues.values[in[0]];
        const std::uint8_t b = kValues.values[in[1]];
        // Pads count as zero in the last group only; a pad elsewhere is looked up and fails the
        // check below.
        const std::uint8_t c = last && pad == 2 ? 0 : kValues.values[in[2]];
        const std::uint8_t d = last && pad >= 1 ? 0 : kValues.values[in[3]];
        if (((a | b | c | d) & 0xC0) != 0) {
            return std::nullopt;
        }
        // With a = 19, b = 16 and two pads, v is 0x4D0000 and gives 0x4D; b = 17 makes it
        // 0x4D1000, refused for the stray bit.
        const unsigned v = (unsigned{a} << 18) | (unsigned{b} << 12) | (unsigned{c} << 6) | d;
        if (last && pad > 0) {
            // Canonical form only: the bits that the pad stands for must be zero.
            if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0)) {
                return std::nullopt;
            }
            *out++ = static_cast<std::uint8_t>(v >> 16);
            if (pad == 1) {
                *out++ = static_cast<std::uint8_t>(v >> 8);
            }
        } else {
            *out++ = static_cast<std::uint8_t>(v >> 16);
            *out++ = static_cast<std::uint8_t>(v >> 8);
            *out++ = static_cast<std::uint8_t>(v);
        }
    }
    return bytes;
}

} // namespace ovrano
