// Form encoding (application/x-www-form-urlencoded) of narrow text.
#include "payload/ImagePayload.h"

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
                text[c] = {'%', hex[c >> 4], hex[c & 15]};
                length[c] = 3;
            }
        }
    }
};
constexpr ByteTable kBytes;

} // namespace

std::string UrlEncode(const std::string& text) {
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

} // namespace ovrano
