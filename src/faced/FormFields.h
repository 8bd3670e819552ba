// The fields of an application/x-www-form-urlencoded text (a request body or a query string).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FormFields {
public:
    // Splits at "&" and at the first "=" of each part; nothing is decoded. The text must outlive the
    // object, which refers into it.
    explicit FormFields(std::string_view text);

    // The still encoded value of the first field with this name; nullopt when there is none.
    std::optional<std::string_view> Raw(std::string_view name) const;

private:
    std::vector<std::pair<std::string_view, std::string_view>> m_fields;
};

// Form decoding: "+" is a space and "%XY" the byte with hex value XY. nullopt for a "%" that is not
// followed by two hex digits.
std::optional<std::string> FormDecode(std::string_view text);
