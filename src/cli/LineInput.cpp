/*
 * Reads one line byte by byte up to a limit, telling a line, the end of input and a failure apart.
 */
#include "cli/LineInput.h"

#include "platform/ReasonTexts.h"

#include <cerrno>
#include <cstring>

namespace ovrano {

namespace {

// The stream stays locked for the whole line, which is then read a byte at a time without locking.
class StreamLock {
public:
    explicit StreamLock(std::FILE* stream) : m_stream(stream) { flockfile(stream); }
    ~StreamLock() { funlockfile(m_stream); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    std::FILE* m_stream;
};

} // namespace

Expected<std::optional<std::string>> ReadBoundedLine(std::FILE* in, std::size_t maxBytes) {
    const StreamLock lock(in);
    std::string line;
    for (;;) {
        // Cleared so that an old errno is not reported; EIO is used when the read sets none.
        errno = 0;
        const int c = getc_unlocked(in);
        if (c == EOF) {
            if (ferror(in)) {
                return FailureOf(
                    Because(reasons::kCannotBeRead, {Plain(std::strerror(errno != 0 ? errno : EIO))}));
            }
            // A last line without a line feed still counts; none means the end came before any
            // byte.
            return line.empty() ? std::optional<std::string>() : std::optional<std::string>(std::move(line));
        }
        if (c == '\n') {
            return std::optional<std::string>(std::move(line));
        }
        // With a limit of 4, abcd and its line feed pass, while the e of abcde is pushed back
        // unread.
        if (line.size() == maxBytes) {
            ungetc(c, in);
            return FailureOf(Because(reasons::kLineTooLong, {Plain(std::to_string(maxBytes))}));
        }
        line += static_cast<char>(c);
    }
}

} // namespace ovrano
