// Standard output as ovrano-compare writes it: whole texts, each flushed, and the first failure kept
// (a full disk, a closed pipe), so that a run whose output was lost never ends as a success. Writing to
// a closed pipe gives EPIPE rather than killing the program once IgnoreBrokenPipe ran. Nothing here
// prints.
#pragma once

#include "platform/Reason.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace ovrano {

// SIGPIPE ignored for the process: a closed pipe is then a write error that the program reports.
void IgnoreBrokenPipe();

class OutputSink {
public:
    explicit OutputSink(std::FILE* to) : m_to(to) {}

    // Writes and flushes text; false once a write has failed, and nothing more is written then.
    bool Write(std::string_view text);
    bool Failed() const { return m_error != 0; }
    // Flushes and closes the stream (it must not be written to after); why output was lost
    // ("write error: No space left on device"), or empty when all of it was written.
    std::string Close();
    // The same reason, for a front end to word in its user's language; empty while nothing was lost.
    Reason Lost() const;

private:
    std::string Why() const;

    std::FILE* m_to;
    int m_error = 0;
};

} // namespace ovrano
