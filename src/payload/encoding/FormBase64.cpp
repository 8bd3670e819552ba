#include "payload/encoding/FormBase64.h"

#include "payload/encoding/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ovrano {

namespace {

// Form text of one Base64 character: '+' and '/' are the only ones that need escaping.
constexpr std::size_t AppendSymbol(char* out, unsigned value) {
    if (value == 62) {
        out[0] = '%', out[1] = '2', out[2] = 'B';
        return 3;
    }
    if (value == 63) {
        out[0] = '%', out[1] = '2', out[2] = 'F';
        return 3;
    }
    out[0] = kBase64Alphabet[value];
    return 1;
}

// Form text of the two Base64 characters of every 12-bit value, padded to 8 characters so that the
// writer can copy a fixed width and advance by the real length.
template <class Char> struct PairTable {
    std::array<std::array<Char, 8>, 4096> text{};
    std::array<std::uint8_t, 4096> length{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            char buffer[8] = {};
            std::size_t n = AppendSymbol(buffer, v >> 6);
            n += AppendSymbol(buffer + n, v & 63);
            for (std::size_t i = 0; i < 8; ++i) {
                text[v][i] = static_cast<Char>(buffer[i]);
            }
            length[v] = static_cast<std::uint8_t>(n);
        }
    }
};

template <class Char> const PairTable<Char>& Pairs() {
    static constexpr PairTable<Char> table;
    return table;
}

template <class Char> Char* CopyExact(Char* out, const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<Char>(text[i]);
    }
    return out + n;
}

} // namespace

template <class Char> std::basic_string<Char> FormBase64(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const PairTable<Char>& pairs = Pairs<Char>();
    const std::size_t triples = size / 3;
    const std::size_t rest = size % 3;
    const std::uint8_t* const tail = data + triples * 3;

    // Tail: the last one or two bytes give two or three characters and the escaped pads.
    char tailText[16] = {};
    std::size_t tailLength = 0;
    if (rest == 1) {
        tailLength = AppendSymbol(tailText, tail[0] >> 2);
        tailLength += AppendSymbol(tailText + tailLength, (tail[0] & 3u) << 4);
        std::memcpy(tailText + tailLength, "%3D%3D", 6);
        tailLength += 6;
    } else if (rest == 2) {
        tailLength = AppendSymbol(tailText, tail[0] >> 2);
        tailLength += AppendSymbol(tailText + tailLength, ((tail[0] & 3u) << 4) | (tail[1] >> 4));
        tailLength += AppendSymbol(tailText + tailLength, (tail[1] & 15u) << 2);
        std::memcpy(tailText + tailLength, "%3D", 3);
        tailLength += 3;
    }

    std::size_t length = tailLength;
    for (const std::uint8_t* in = data; in != tail; in += 3) {
        const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
        length += pairs.length[v >> 12] + pairs.length[v & 0xFFF];
    }

    // Written a chunk at a time into a small buffer that stays in cache and appended to the text,
    // whose memory is reserved but never filled beforehand. A fixed-width copy overshoots by at most
    // 7 characters, into the buffer's slack.
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kMostPerTriple = 12; // four escaped characters
    std::basic_string<Char> text;
    text.reserve(length);
    std::array<Char, kChunk + 16> chunk;
    const std::uint8_t* in = data;
    while (in != tail) {
        Char* out = chunk.data();
        const std::size_t fitting =
            std::min(kChunk / kMostPerTriple, static_cast<std::size_t>(tail - in) / 3);
        for (const std::uint8_t* const end = in + 3 * fitting; in != end; in += 3) {
            const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
            std::memcpy(out, pairs.text[v >> 12].data(), 8 * sizeof(Char));
            out += pairs.length[v >> 12];
            std::memcpy(out, pairs.text[v & 0xFFF].data(), 8 * sizeof(Char));
            out += pairs.length[v & 0xFFF];
        }
        text.append(chunk.data(), static_cast<std::size_t>(out - chunk.data()));
    }
    Char* out = chunk.data();
    text.append(chunk.data(), static_cast<std::size_t>(CopyExact(out, tailText, tailLength) - out));
    return text;
}

template std::basic_string<char> FormBase64<char>(const std::uint8_t*, std::size_t);
template std::basic_string<wchar_t> FormBase64<wchar_t>(const std::uint8_t*, std::size_t);

} // namespace ovrano
