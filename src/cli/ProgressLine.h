// The batch forms' progress line on a terminal: "12/40 pairs, 3.1/s, about 9.0 s left" (in the
// language it is given: the locale's, from OfTerminal), drawn over
// itself on standard error and wiped before a record or the summary. Where the terminal takes no
// escapes (TERM=dumb, NO_COLOR set) it is drawn with carriage returns and blanks alone; where standard
// error is no terminal it is not drawn.
#pragma once

#include "platform/Reason.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace ovrano {

// "1.5 s", "2m 05s", "1h 02m".
std::string Duration(double seconds);

// Whether a terminal of the TERM and NO_COLOR given (null: unset) takes the line-erasing escape.
bool TerminalTakesEscapes(const char* term, const char* noColor);

class ProgressLine {
public:
    struct Where {
        bool shown = false;          // the line is drawn at all
        bool sharesTerminal = false; // the records go to the same terminal
        bool escapes = false;        // it may erase with an escape
        Language language = Language::kEnglish;
    };
    // From the process's standard streams and environment.
    static Where OfTerminal();

    ProgressLine(std::FILE* to, Where where);

    void Draw(std::size_t done, std::size_t total);
    // Before a record: the line goes only where the records would be written over it.
    void MakeRoom();
    void Wipe();
    double Seconds() const;

private:
    void Put(const std::string& text);

    std::FILE* m_to;
    Where m_where;
    std::size_t m_drawnWidth = 0; // 0: nothing drawn
    std::chrono::steady_clock::time_point m_start;
};

} // namespace ovrano
