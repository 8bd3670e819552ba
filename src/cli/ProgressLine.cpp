/*
 * Keeps one line of progress up to date on a terminal stream. Draw words the counts with a rate
 * measured since construction, puts them in the locale's character set and overwrites the previous
 * drawing. m_drawnWidth links Draw with Wipe: it tells how many blanks hide the old text when no
 * escape may be used, and zero means there is nothing to clear.
 */
#include "cli/ProgressLine.h"

#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ovrano {

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

} // namespace

std::string Duration(double seconds) {
    char text[64];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        // Rounded once, before splitting, so the parts agree: 125.4 gives 125 and "2m 05s". From
        // an hour on the seconds are dropped: 3725 gives "1h 02m".
        const long whole = std::lround(seconds);
        if (whole < 3600) {
            std::snprintf(text, sizeof text, "%ldm %02lds", whole / 60, whole % 60);
        } else {
            std::snprintf(text, sizeof text, "%ldh %02ldm", whole / 3600, whole / 60 % 60);
        }
    }
    return text;
}

bool TerminalTakesEscapes(const char* term, const char* noColor) {
    // NO_COLOR counts when set to anything but the empty text, as its convention says.
    if (noColor != nullptr && *noColor != '\0') {
        return false;
    }
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

ProgressLine::Where ProgressLine::OfTerminal() {
    Where where;
    where.shown = ::isatty(STDERR_FILENO) == 1;
    where.sharesTerminal = where.shown && ::isatty(STDOUT_FILENO) == 1;
    where.escapes = TerminalTakesEscapes(std::getenv("TERM"), std::getenv("NO_COLOR"));
    where.language = LanguageOfEnvironment();
    return where;
}

ProgressLine::ProgressLine(std::FILE* to, Where where)
    : m_to(to), m_where(where), m_start(std::chrono::steady_clock::now()) {}

void ProgressLine::Draw(std::size_t done, std::size_t total) {
    if (!m_where.shown) {
        return;
    }
    const double elapsed = Seconds();
    // Stays 0 until a pair is done, and the remaining time, which divides by it, is then left out.
    const double rate = elapsed > 0 ? done / elapsed : 0;
    Reason line =
        Because(reasons::kProgressPairs, {Plain(std::to_string(done)), Plain(std::to_string(total))});
    // done must not exceed total, as the subtraction is unsigned. With 12 of 40 done after 4 s the
    // rate is 3.0, and 28 / 3 gives "9.3 s" left.
    if (rate > 0) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f", rate);
        line = Because(reasons::kProgressRate,
                       {std::move(line), Plain(figure), Plain(Duration((total - done) / rate))});
    }
    // In the locale's character set, as the terminal shows it.
    std::string text = WideToAnsi(CharsetToWide(Word(line, m_where.language), "UTF-8"));
    const std::size_t width = text.size();
    if (m_where.escapes) {
        text = kEraseLine + text;
    } else {
        // Blanks cover what a longer line before left.
        text = std::string(1, '\r').append(text).append(m_drawnWidth > width ? m_drawnWidth - width : 0, ' ');
    }
    Put(text);
    // The widest drawing since the last wipe is kept, not the latest, so Wipe blanks enough even
    // after the line has shrunk.
    m_drawnWidth = std::max(width, m_drawnWidth);
}

void ProgressLine::MakeRoom() {
    if (m_where.sharesTerminal) {
        Wipe();
    }
}

void ProgressLine::Wipe() {
    if (m_drawnWidth == 0) {
        return;
    }
    // Without escapes, the second carriage return brings the cursor back to the start, where the
    // next output begins.
    Put(m_where.escapes ? std::string(kEraseLine)
                        : std::string(1, '\r').append(m_drawnWidth, ' ').append(1, '\r'));
    m_drawnWidth = 0;
}

double ProgressLine::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void ProgressLine::Put(const std::string& text) {
    std::fputs(text.c_str(), m_to);
    std::fflush(m_to);
}

} // namespace ovrano
