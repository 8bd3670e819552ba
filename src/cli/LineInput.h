// Lines of a stream read with a bound, so that input without line breaks (`--pairs /dev/zero`) ends
// with a reason instead of growing without end. Nothing here prints.
#pragma once

#include "platform/Expected.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace ovrano {

// The next line without its line break; nullopt where the stream ends before any byte of a new one.
// Fails, with the reason in words, where more than maxBytes come before a line break ("longer than
// 4096 bytes"; the rest of the line is left unread) and where the stream cannot be read ("cannot be
// read (Is a directory)").
Expected<std::optional<std::string>> ReadBoundedLine(std::FILE* in, std::size_t maxBytes);

} // namespace ovrano
