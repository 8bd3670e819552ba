/*
 * Builds reasons as trees and turns them into words only at the end. Plain() makes a leaf with
 * fixed words, Because() a node that points to a catalogue text, and Word() walks the tree,
 * handing the same `pick` down so that nested reasons come out in one language. The locale
 * functions choose that language.
 */
#include "platform/Reason.h"

#include <cstdlib>
#include <cstring>

namespace ovrano {

Reason Plain(std::string utf8) {
    Reason reason;
    reason.plain = std::move(utf8);
    return reason;
}

// Keeps only the address of `text`, which must outlive the reason.
Reason Because(const ReasonText& text, std::vector<Reason> args) {
    Reason reason;
    reason.text = &text;
    reason.args = std::move(args);
    return reason;
}

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* name : {lcAll, lcMessages, lang}) {
        if (name != nullptr && *name != '\0') {
            return std::strncmp(name, "en", 2) == 0 ? Language::kEnglish : Language::kChinese;
        }
    }
    return Language::kChinese;
}

Language LanguageOfEnvironment() {
    return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string Word(const Reason& reason, const std::function<std::string(const ReasonText&)>& pick) {
    if (reason.text == nullptr) {
        return reason.plain;
    }
    const std::string pattern = pick(*reason.text);
    std::string words;
    words.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // Filled-in words are not scanned again, so a path holding "%2" stays whole. "%10" is
        // place 1 and then a 0.
        if (pattern[i] == '%' && next >= '1' && next <= '9') {
            const std::size_t index = static_cast<std::size_t>(next - '1');
            if (index < reason.args.size()) {
                words += Word(reason.args[index], pick);
                ++i;
                continue;
            }
        }
        words += pattern[i];
    }
    return words;
}

std::string Word(const Reason& reason, Language language) {
    return Word(reason, [language](const ReasonText& text) {
        return std::string(language == Language::kEnglish ? text.english : text.source);
    });
}

} // namespace ovrano
