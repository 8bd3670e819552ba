// The picture payload of a detection request: the picture decoded, encoded afresh as JPEG (quality 75,
// 4:2:0, accurate DCT, no metadata), written as Base64 (RFC 4648, padded, no line breaks) and
// form-encoded, so that it holds only letters, digits, %2B, %2F and %3D.
//
// Failure shows only as an empty result: a missing, unreadable, truncated or corrupt file, a file that
// is no JPEG, PNG or BMP picture, or a picture over the size limits of ImageDecode.h.
#pragma once

#include <cstdint>
#include <string>

namespace ovrano {

// Outer layer: the path as wide text, the payload as wide text. The path is converted to the process's
// character set (WideToAnsi); a path that the conversion cannot carry unchanged gives "", even where
// a file of the converted name ("?" for the lost character) exists.
std::wstring GetBase64Img(std::wstring path);
// Inner layer: the path in the process's character set, the payload as narrow ASCII text. Only a
// regular file is read: a folder, a FIFO or a device gives "".
std::string GetBase64ImgA(const std::string& path);

// Base64 of `count` bytes; a count of 0 gives "" without reading through `data`.
std::string Base64Encode(const std::uint8_t* data, std::uint32_t count);
// Letters, digits and "-_.~" stay; a space becomes "+"; every other byte becomes %XX (upper case).
std::string UrlEncode(const std::string& text);

} // namespace ovrano
