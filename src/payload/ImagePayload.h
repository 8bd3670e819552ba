// The picture payload of a detection request: the picture decoded, turned as its Exif orientation says
// (see image/Encode.h), encoded afresh as JPEG (quality 75, 4:2:0, accurate DCT, no metadata), written
// as Base64 (RFC 4648, padded, no line breaks) and form-encoded, so that it holds only letters,
// digits, %2B, %2F and %3D.
//
// There is no payload for a missing, unreadable, truncated or corrupt file, a file that is no JPEG, PNG,
// BMP, WebP, HEIF, GIF or TIFF picture, or a picture over the size limits of image/Limits.h. Only a
// regular file is read: a folder, a FIFO or a device gives none. PayloadOfFile gives a Failure that
// says why, in plain words.
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <stop_token>
#include <string>

namespace ovrano {

// The payload of the picture at `path` (in the process's character set) as narrow ASCII text, read
// through `fileSystem`. Once `stop` is requested the file is read no further and the result is the
// Failure "stopped".
Expected<std::string> PayloadOfFile(FileSystem& fileSystem, const std::string& path,
                                    std::stop_token stop = {});

} // namespace ovrano
