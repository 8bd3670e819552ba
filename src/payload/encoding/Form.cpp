/*
 * Turns text into form encoding and back, and finds one field in a form text without splitting the
 * whole. Encoding looks each byte up in a table built at compile time, in one pass to size the
 * result and another to write it. Raw returns a view of a value still encoded, which FormDecode
 * can turn into plain bytes.
 */
#include "payload/encoding/Form.h"

#include <array>
#include <cstring>

namespace ovrano {

namespace {

// The form text of every byte, padded to four characters so that the writer copies a fixed width and
// advances by the real length.
struct ByteTable {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
    constexpr ByteTable() {
        constexpr char hex[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                    (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.' || c == '~';
            if (unreserved) {
                text[c] = {static_cast<char>(c)};
                length[c] = 1;
            } else if (c == ' ') {
                text[c] = {'+'};
                length[c] = 1;
            } else {
                // The high four bits pick the first digit and the low four the second: '/' is
                // 0x2F, so it becomes "%2F". The fourth character stays zero.
                text[c] = {'%', hex[c >> 4], hex[c & 15]};
                length[c] = 3;
            }
        }
    }
};
constexpr ByteTable kBytes;

// Takes both letter cases, though UrlEncode writes upper case only; -1 marks a character that is
// no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string UrlEncode(const std::string& text) {
    // Plain char may be signed, so bytes above 0x7F would give negative table indexes without this
    // cast.
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < size; ++i) {
        length += kBytes.length[in[i]];
    }
    // Three spare characters take the last fixed-width copy's overshoot; the size is then cut back,
    // which keeps the buffer.
    std::string encoded(length + 3, '\0');
    char* out = encoded.data();
    for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(out, kBytes.text[in[i]].data(), 4);
        out += kBytes.length[in[i]];
    }
    encoded.resize(length);
    return encoded;
}

std::optional<std::string_view> FormFields::Raw(std::string_view name) const {
    std::string_view rest = m_text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view part = rest.substr(0, end);
        const std::size_t equals = part.find('=');
        // Without "=", `equals` is npos and the whole part is the name. The name is compared
        // undecoded, so `name` must be given in its encoded form.
        if (part.substr(0, equals) == name) {
            return equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> FormDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while
            // "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

} // namespace ovrano
