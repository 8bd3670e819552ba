// Why something failed, kept as a text of the catalogue (ReasonTexts.h) with the values of its places,
// so that each front end words it in its user's language: the desktop program through Qt's translator,
// ovrano-compare through the catalogue's English. Libraries make reasons and never word them for a
// user; Word() is for the front ends (and for the English `detail` texts kept for callers).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovrano {

// One text of the catalogue: the Chinese source, which every language without a translation shows, and
// its English. Places are %1 to %9, each filled with one argument.
struct ReasonText {
    const char* source;
    const char* english;
};

struct Reason {
    // Null: `plain` stands as it is (a path, a number, the system's or the service's own words).
    const ReasonText* text = nullptr;
    std::string plain; // UTF-8
    std::vector<Reason> args;

    bool Empty() const { return text == nullptr && plain.empty(); }
    friend bool operator==(const Reason& a, const Reason& b) {
        return a.text == b.text && a.plain == b.plain && a.args == b.args;
    }
};

// A text that needs no translation.
Reason Plain(std::string utf8);
// `text` with its places filled by `args`, in order.
Reason Because(const ReasonText& text, std::vector<Reason> args = {});

enum class Language { kChinese, kEnglish };

// The language of messages from the locale's variables as POSIX orders them (LC_ALL, then
// LC_MESSAGES, then LANG; an unset or empty one is skipped): English for a locale whose name starts
// with "en", Chinese, the program's own language, for every other one, "C" and "C.UTF-8" included.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The same for this process's environment.
Language LanguageOfEnvironment();

// `reason` in words: each catalogue text as `pick` gives it (its source or a translation), its places
// filled. A place without an argument stays as written; an argument beyond the places is dropped.
std::string Word(const Reason& reason, const std::function<std::string(const ReasonText&)>& pick);
std::string Word(const Reason& reason, Language language);

} // namespace ovrano
