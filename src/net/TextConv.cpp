#include "net/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <iconv.h>
#include <langinfo.h>

namespace ovrano {

namespace {

// Owns one iconv conversion descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (IsOpen()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

constexpr size_t kFailed = static_cast<size_t>(-1);

// Runs `text` through `cd` into `out`. `Unit` is the output's character type. A sequence that the
// converter rejects (malformed input, or a character the target lacks) is skipped by `skipUnit` input
// bytes and `replacement` is written in its place. `expand` is the most output units one input unit can
// need; the output is sized once for the common case and grown only when a character needs more.
// Returns false when the conversion broke down for any other reason.
template <typename Unit>
bool Run(const Converter& cd, const char* text, size_t textBytes, size_t skipUnit, Unit replacement,
         size_t expand, std::basic_string<Unit>& out) {
    out.resize(textBytes / skipUnit + 1);
    char* in = const_cast<char*>(text);
    size_t inLeft = textBytes;
    size_t used = 0;
    for (bool flushed = false; !flushed;) {
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        size_t outLeft = (out.size() - used) * sizeof(Unit);
        const bool flushing = inLeft == 0;
        const size_t rc = flushing ? iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft / sizeof(Unit);
        if (rc != kFailed) {
            flushed = flushing;
            continue;
        }
        if (errno == E2BIG || ((errno == EILSEQ || errno == EINVAL) && used == out.size())) {
            out.resize(out.size() + (inLeft / skipUnit + 1) * expand);
        } else if (errno == EILSEQ || errno == EINVAL) {
            out[used++] = replacement;
            const size_t skip = inLeft < skipUnit ? inLeft : skipUnit;
            in += skip;
            inLeft -= skip;
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        } else {
            return false;
        }
    }
    out.resize(used);
    return true;
}

template <typename Char> std::basic_string<Char> CutAtNul(std::basic_string<Char> text) {
    const auto end = text.find(Char{});
    if (end != std::basic_string<Char>::npos) {
        text.resize(end);
    }
    return text;
}

// True when every character is ASCII; one pass without an early exit, which the compiler vectorises.
bool IsAscii(const std::wstring& text) {
    std::uint32_t bits = 0;
    for (const wchar_t c : text) {
        bits |= static_cast<std::uint32_t>(c);
    }
    return bits < 0x80;
}

// True when `cd` writes every ASCII character as that one byte, as UTF-8 and the locales' sets do:
// ASCII text then needs no converter, which for a request body of megabytes is many times faster.
bool KeepsAscii(const Converter& cd) {
    std::wstring probe;
    std::string expected;
    for (wchar_t c = 1; c < 0x80; ++c) {
        probe += c;
        expected += static_cast<char>(c);
    }
    std::string out;
    return Run<char>(cd, reinterpret_cast<const char*>(probe.data()), probe.size() * sizeof(wchar_t),
                     sizeof(wchar_t), '?', 4, out) &&
           out == expected;
}

} // namespace

std::string AnsiCharset() {
    // nl_langinfo answers for the calling thread's locale; switch this thread to the global one briefly.
    const locale_t previous = uselocale(LC_GLOBAL_LOCALE);
    std::string charset = nl_langinfo(CODESET);
    uselocale(previous);
    return charset;
}

std::wstring CharsetToWide(const std::string& text, const char* charset) {
    if (text.empty()) {
        return {};
    }
    const Converter cd("WCHAR_T", charset);
    std::wstring out;
    // Bad input bytes become U+FFFD one byte at a time, so that the text around them survives and the
    // caller sees where the damage was.
    if (!cd.IsOpen() || !Run<wchar_t>(cd, text.data(), text.size(), 1, L'\uFFFD', 1, out)) {
        return {};
    }
    return CutAtNul(std::move(out));
}

std::string WideToCharset(const std::wstring& text, const char* charset) {
    if (text.empty()) {
        return {};
    }
    const Converter cd(charset, "WCHAR_T");
    std::string out;
    if (cd.IsOpen() && IsAscii(text) && KeepsAscii(cd)) {
        out.resize(text.size());
        std::transform(text.begin(), text.end(), out.begin(), [](wchar_t c) { return static_cast<char>(c); });
        return CutAtNul(std::move(out));
    }
    if (!cd.IsOpen() || !Run<char>(cd, reinterpret_cast<const char*>(text.data()),
                                   text.size() * sizeof(wchar_t), sizeof(wchar_t), '?', 4, out)) {
        return {};
    }
    return CutAtNul(std::move(out));
}

std::wstring AnsiToWide(const std::string& text) {
    return CharsetToWide(text, AnsiCharset().c_str());
}

std::string WideToAnsi(const std::wstring& text) {
    return WideToCharset(text, AnsiCharset().c_str());
}

std::string WideToThreadAnsi(const std::wstring& text) {
    return WideToCharset(text, nl_langinfo(CODESET));
}

} // namespace ovrano
