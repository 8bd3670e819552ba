// Lines of a stream read with a bound, so that input without line breaks (`--pairs /dev/zero`) ends
// with a reason instead of growing without end. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace ovrano {

enum class LineRead {
    kLine,    // `line` holds the next line, without its line break
    kEnd,     // the stream ended before any byte of a new line
    kTooLong, // more than maxBytes before a line break; the rest of the line is left unread
    kFailed,  // the stream cannot be read; `error` holds the errno
};

LineRead ReadBoundedLine(std::FILE* in, std::size_t maxBytes, std::string& line, int& error);

} // namespace ovrano
