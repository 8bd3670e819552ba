// Base64 (RFC 4648, standard alphabet, padded, no line breaks) in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// The standard Base64 alphabet, shared by every Base64 writer and reader here.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of `count` bytes; a count of 0 gives "" without reading through `data`.
std::string Base64Encode(const std::uint8_t* data, std::uint32_t count);

// Inverse of Base64Encode; nullopt for text that is not padded standard Base64 (a length that is a
// multiple of 4, pads only at the end, the bits under the pads zero). "" gives no bytes.
std::optional<std::vector<std::uint8_t>> Base64Decode(const std::string& text);

} // namespace ovrano
