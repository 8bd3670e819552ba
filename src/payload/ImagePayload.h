// The picture payload of a detection request: the picture decoded, turned as its Exif orientation says
// (see image/Encode.h), encoded afresh as JPEG (quality 75, 4:2:0, accurate DCT, no metadata), written
// as Base64 (RFC 4648, padded, no line breaks) and form-encoded, so that it holds only letters,
// digits, %2B, %2F and %3D.
//
// Failure shows only as an empty result: a missing, unreadable, truncated or corrupt file, a file that
// is no JPEG, PNG or BMP picture, or a picture over the size limits of image/Limits.h. Only a regular
// file is read: a folder, a FIFO or a device gives "".
#pragma once

#include <string>

namespace ovrano {

// The path in the process's character set, the payload as narrow ASCII text.
std::string GetBase64ImgA(const std::string& path);
// The same payload as wide text, written wide directly rather than converted afterwards.
std::wstring GetBase64ImgWide(const std::string& path);

} // namespace ovrano
