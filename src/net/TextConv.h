// Conversions between wide text (wchar_t, UTF-32 on Linux) and narrow text in a character set of the
// process. "Ansi" is the character set of the process's global locale, as set from the environment
// at start-up with setlocale(LC_ALL, ""); "ThreadAnsi" is that of the calling thread's locale
// (uselocale), which request bodies use. All conversions go through iconv, but for ASCII text into a
// set that keeps ASCII as it is, which is narrowed directly.
//
// None of them reports an error: the whole stored length of the input is converted (embedded NULs
// included) and the result is cut at its first NUL; a character that the target set lacks becomes
// "?"; a conversion that cannot be done at all gives an empty result.
#pragma once

#include <string>

namespace ovrano {

// The process's character set as iconv names it ("UTF-8", "ANSI_X3.4-1968", ...).
std::string AnsiCharset();

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

std::string WideToThreadAnsi(const std::wstring& text);

// The same conversions with the narrow character set named (an iconv name such as "UTF-8" or
// "ISO-8859-1"); the three above call these with the locale's set.
std::wstring CharsetToWide(const std::string& text, const char* charset);
std::string WideToCharset(const std::wstring& text, const char* charset);

} // namespace ovrano
