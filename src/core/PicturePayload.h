// The picture payload of a detection request for a path given as wide text (payload/ImagePayload.h
// builds it; this layer adds the path's conversion to the process's character set).
#pragma once

#include <string>

namespace ovrano {

// The payload as wide text; "" on any failure. The path is converted to the process's character set
// (WideToAnsi); a path that the conversion cannot carry unchanged gives "", even where a file of the
// converted name ("?" for the lost character) exists.
std::wstring GetBase64Img(std::wstring path);

} // namespace ovrano
