// Base64 and form encoding fused into one writer, for payloads of several megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovrano {

// Exactly UrlEncode(Base64Encode(data, size)), as narrow or wide text: one pass over the bytes to
// size the text, one to write it, with no intermediate Base64 text. A size of 0 gives "" without
// reading through `data`. Defined for char and wchar_t.
template <class Char> std::basic_string<Char> FormBase64(const std::uint8_t* data, std::size_t size);

} // namespace ovrano
