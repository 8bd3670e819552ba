/*
 * Finds fields in form-encoded text and decodes their values, as two separate steps. Raw scans the
 * text from the start on each call and returns a view into it; FormDecode builds a new string from
 * such a view. Splitting before decoding keeps an encoded "&" or "=" inside a value from being
 * taken for a separator.
 */
#include "faced/FormFields.h"

namespace ovrano::faced {

namespace {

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

std::optional<std::string_view> FormFields::Raw(std::string_view name) const {
    std::string_view rest = m_text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view part = rest.substr(0, end);
        const std::size_t equals = part.find('=');
        if (part.substr(0, equals) == name) {
            // A name without "=" counts as present with an empty value; "a=b=c" gives "b=c".
            return equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        }
        // Without this stop, npos + 1 would wrap to 0 and the loop would never end.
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
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // "%2B" gives 2 * 16 + 11 = 43, a "+" that is not turned into a space.
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

} // namespace ovrano::faced
