#include "cli/LineInput.h"

#include <cerrno>

namespace ovrano {

LineRead ReadBoundedLine(std::FILE* in, std::size_t maxBytes, std::string& line, int& error) {
    line.clear();
    flockfile(in);
    LineRead result = LineRead::kLine;
    for (;;) {
        errno = 0;
        const int c = getc_unlocked(in);
        if (c == EOF) {
            if (ferror(in)) {
                error = errno != 0 ? errno : EIO;
                result = LineRead::kFailed;
            } else if (line.empty()) {
                result = LineRead::kEnd;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        if (line.size() == maxBytes) {
            ungetc(c, in);
            result = LineRead::kTooLong;
            break;
        }
        line += static_cast<char>(c);
    }
    funlockfile(in);
    return result;
}

} // namespace ovrano
