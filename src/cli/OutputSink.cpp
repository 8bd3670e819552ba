/*
 * Write pushes each text through to the stream at once, and the first failure's error number stays
 * in m_error. That number makes later writes return early, and both forms of the reason, Why and
 * Lost, are worded from it.
 */
#include "cli/OutputSink.h"

#include "platform/ReasonTexts.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace ovrano {

void IgnoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool OutputSink::Write(std::string_view text) {
    if (m_error != 0) {
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_to) != text.size() || std::fflush(m_to) != 0) {
        m_error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string OutputSink::Close() {
    errno = 0;
    const bool unwritten = std::fflush(m_to) != 0 || std::ferror(m_to) != 0;
    // Kept before fclose, which may set errno itself. The flush's number is preferred, then the
    // close's, and EIO stands in where neither gave one.
    const int flushError = errno;
    errno = 0;
    const bool closeFailed = std::fclose(m_to) != 0;
    if (m_error == 0 && (unwritten || closeFailed)) {
        m_error = unwritten && flushError != 0 ? flushError : errno != 0 ? errno : EIO;
    }
    return Why();
}

std::string OutputSink::Why() const {
    return Word(Lost(), Language::kEnglish);
}

Reason OutputSink::Lost() const {
    return m_error == 0 ? Reason{} : Because(reasons::kWriteErrorSaying, {Plain(std::strerror(m_error))});
}

} // namespace ovrano
