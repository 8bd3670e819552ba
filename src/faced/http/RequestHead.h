// The check of a request head on its raw bytes, before libmicrohttpd parses them: every head that the
// library would refuse with an HTML page of its own (malformed request line or header line, unknown
// HTTP version, unreadable Content-Length, a head too large for its memory) is refused here first, so
// that the service answers it in its own form. Heads it passes fit the library's limits. A header line
// that holds a CR other than the one before its LF, or a NUL byte, is refused too (400), as HTTP/1.1
// asks: parsers differ on where such a line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovrano::faced {

struct RequestHeadLimits {
    // The whole head, request line and header lines (431 beyond) ...
    std::size_t maxHeadBytes = 16 * 1024;
    // ... the request target within it (414 beyond) ...
    std::size_t maxTargetBytes = 8 * 1024;
    // ... and the header lines (431 beyond).
    std::size_t maxHeaderLines = 100;
    // A Content-Length over this is 413.
    std::size_t maxBodyBytes = 32u << 20;
};

struct RequestHeadVerdict {
    enum class Kind {
        // More bytes are needed to judge.
        Incomplete,
        // The head is complete and may be handed to the library.
        Sound,
        // The head must be answered with status and message, and its connection closed.
        Refused,
    };
    Kind kind = Kind::Incomplete;
    int status = 0;
    std::string message;
};

// Judges the first bytes of a connection (the head and perhaps more). Leading empty lines are skipped
// and a line may end in LF alone, as the library allows.
RequestHeadVerdict CheckRequestHead(std::string_view bytes, const RequestHeadLimits& limits);

} // namespace ovrano::faced
