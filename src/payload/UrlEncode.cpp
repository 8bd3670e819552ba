// Form encoding (application/x-www-form-urlencoded) of narrow text.
#include "ImagePayload.h"

#include <array>

namespace {

// 0: copied, 1: space to '+', 2: escaped as %XX.
struct ClassTable {
    std::array<std::uint8_t, 256> kinds{};
    constexpr ClassTable() {
        kinds.fill(2);
        for (int c = '0'; c <= '9'; ++c) {
            kinds[c] = 0;
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            kinds[c] = 0;
            kinds[c + ('a' - 'A')] = 0;
        }
        kinds['-'] = kinds['_'] = kinds['.'] = kinds['~'] = 0;
        kinds[' '] = 1;
    }
};
constexpr ClassTable kClasses;
constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string UrlEncode(const std::string& text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t length = size;
    for (std::size_t i = 0; i < size; ++i) {
        length += kClasses.kinds[in[i]] == 2 ? 2 : 0;
    }
    std::string encoded(length, '\0');
    char* out = encoded.data();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = in[i];
        switch (kClasses.kinds[c]) {
        case 0:
            *out++ = static_cast<char>(c);
            break;
        case 1:
            *out++ = '+';
            break;
        default:
            out[0] = '%';
            out[1] = kHex[c >> 4];
            out[2] = kHex[c & 15];
            out += 3;
            break;
        }
    }
    return encoded;
}
