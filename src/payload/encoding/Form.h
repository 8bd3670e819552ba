// Form encoding (application/x-www-form-urlencoded) in both directions, and the fields of a form text
// (a request body or a query string).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovrano {

// Letters, digits and "-_.~" stay; a space becomes "+"; every other byte becomes %XX (upper case).
std::string UrlEncode(const std::string& text);

// Form decoding: "+" is a space and "%XY" the byte with hex value XY. nullopt for a "%" that is not
// followed by two hex digits.
std::optional<std::string> FormDecode(std::string_view text);

class FormFields {
public:
    // Fields are parts between "&", named up to their first "=". Nothing is split or decoded up front:
    // a request body of millions of empty fields must cost no memory beyond its own. The text must
    // outlive the object, which refers into it.
    explicit FormFields(std::string_view text) : m_text(text) {}

    // The still encoded value of the first field with this name; nullopt when there is none.
    std::optional<std::string_view> Raw(std::string_view name) const;

private:
    std::string_view m_text;
};

} // namespace ovrano
