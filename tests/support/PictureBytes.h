// Whole-file and in-memory forms of the picture payload, for the tests, the benchmarks and the fuzz
// targets: the programs read their pictures through the file system seam and a piece at a time, and
// need none of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// A whole regular file of the process's own file system, links followed; nullopt when it cannot be
// opened or read, is no regular file, or is larger than kMaxFileBytes (payload/image/Limits.h).
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

// EncodePictureAsJpeg (payload/image/Encode.h) of a picture in memory, as a vector; empty on failure.
std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size);

// The payload of the picture at `path` (payload/ImagePayload.h) as narrow ASCII text, read through the
// process's own file system; "" when the file gives no picture.
std::string GetBase64ImgA(const std::string& path);

} // namespace ovrano
