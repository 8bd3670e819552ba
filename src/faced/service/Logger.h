// Where the service writes what an operator reads: a line per request and each change of the face
// store between working and failing. The service never prints itself; its front end passes a sink.
#pragma once

#include <string_view>

namespace ovrano::faced {

// Called from the server's threads, several at once: implementations must be safe for that.
class Logger {
public:
    virtual ~Logger() = default;
    // One line, without its end of line.
    virtual void Log(std::string_view line) = 0;
};

} // namespace ovrano::faced
