/*
 * Keeps an INI text as a list of lines, each with its own line ending, so that an edit touches
 * only the lines it must and the rest is written back byte for byte. Nothing parsed is stored:
 * GetValue and SetValue parse the lines afresh on each call, ignore ASCII case in names and look
 * only at the first section of the given name. SetValue changes the lines in memory; they reach
 * the disk only through Save.
 */
#include "core/IniFile.h"

namespace ovrano {

namespace {

// No '\n', because lines are already split there. A '\r' that is not part of a line ending counts
// as a blank.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The result points into `text` and is empty when there are only blanks.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Bytes outside A-Z are compared as they are, whatever the locale, so non-ASCII letters match only
// in the same case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class LineKind { kOther, kSection, kKey };

// The views point into the line's content and are void once that content changes.
struct ParsedLine {
    LineKind kind = LineKind::kOther;
    std::string_view name;
    std::string_view value;
};

ParsedLine ParseLine(std::string_view content) {
    const std::string_view text = Trim(content);
    if (text.empty() || text.front() == ';') {
        return {};
    }
    if (text.front() == '[') {
        // Whatever follows the first ']' is ignored: "[ a ] x" opens section "a". Without a ']'
        // the line counts as neither section nor key.
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        return {LineKind::kSection, Trim(text.substr(1, close - 1)), {}};
    }
    // The first '=' splits, so "k=a=b" is key "k" with value "a=b"; a line without one is a key
    // with an empty value.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {LineKind::kKey, text, {}};
    }
    return {LineKind::kKey, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name that a reader would take back as the same name of the same kind of line.
bool IsStorableName(std::string_view name, std::string_view forbidden) {
    // For example, " a" would come back trimmed, ";a" as a comment, and "a=b" as key "a".
    return !name.empty() && Trim(name) == name && !HasLineBreakOrNul(name) && name.front() != ';' &&
           name.front() != '[' && name.find_first_of(forbidden) == std::string_view::npos;
}

} // namespace

IniFile::IniFile(std::string_view text) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            // Only the last line can have an empty ending. Text that ends in '\n' leaves the loop
            // with no extra empty line.
            m_lines.push_back({std::string(text), {}});
            break;
        }
        std::string_view content = text.substr(0, newline);
        const bool crlf = content.ends_with('\r');
        if (crlf) {
            content.remove_suffix(1);
        }
        m_lines.push_back({std::string(content), std::string(crlf ? "\r\n" : "\n")});
        text.remove_prefix(newline + 1);
    }
}

std::optional<IniFile> IniFile::Load(FileSystem& fileSystem, const std::string& path) {
    const FileContents contents = fileSystem.ReadFile(path, kMaxFileSize, AtLink::kFollow);
    // A missing file is an empty one, ready to be filled and saved; any other failure gives
    // nullopt, so a caller can tell it from an empty file.
    if (contents.status == FsStatus::kNotFound) {
        return IniFile();
    }
    if (contents.status != FsStatus::kOk) {
        return std::nullopt;
    }
    return IniFile(
        std::string_view(reinterpret_cast<const char*>(contents.bytes.data()), contents.bytes.size()));
}

namespace {

// The line's content as the parser sees it: a byte-order mark before the first line is no part of
// its text.
std::string_view ContentOf(const std::string& content, std::size_t index) {
    std::string_view text = content;
    // The mark stays in the stored line, so Text writes it back. Left in the parsed text, it would
    // make a first line "[a]" look like a key.
    if (index == 0 && text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    return text;
}

} // namespace

std::optional<std::string> IniFile::GetValue(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const ParsedLine line = ParseLine(ContentOf(m_lines[i].content, i));
        if (line.kind == LineKind::kSection) {
            // The next header ends the search, even one that repeats the name.
            if (inSection) {
                return std::nullopt;
            }
            inSection = EqualsIgnoringAsciiCase(line.name, section);
        } else if (inSection && line.kind == LineKind::kKey && EqualsIgnoringAsciiCase(line.name, key)) {
            return std::string(line.value);
        }
    }
    return std::nullopt;
}

bool IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // Checked before any change, so a refused call leaves the lines as they were.
    if (!IsStorableName(section, "]") || !IsStorableName(key, "=") || HasLineBreakOrNul(value)) {
        return false;
    }
    std::optional<std::size_t> header;
    std::optional<std::size_t> lastKey;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const ParsedLine line = ParseLine(ContentOf(m_lines[i].content, i));
        if (line.kind == LineKind::kSection) {
            if (header) {
                break;
            }
            if (EqualsIgnoringAsciiCase(line.name, section)) {
                header = i;
            }
        } else if (header && line.kind == LineKind::kKey) {
            if (EqualsIgnoringAsciiCase(line.name, key)) {
                // The key keeps the file's spelling, but blanks around it go: setting "id" to 2
                // turns "ID = 1" into "ID=2". The new string is complete before it replaces the
                // content that line.name points into.
                m_lines[i].content = std::string(line.name) + "=" + std::string(value);
                return true;
            }
            // Remembered so that a new key goes right after the section's last key, ahead of blank
            // lines and comments that trail it.
            lastKey = i;
        }
    }
    Line keyLine{std::string(key) + "=" + std::string(value), {}};
    if (header) {
        const std::size_t anchor = lastKey.value_or(*header);
        // The anchor may be the file's last line without a line break; the new key would otherwise
        // run on in the same line. "[a]\nx=1" plus y=2 becomes "[a]\nx=1\ny=2\n".
        EnsureEnding(anchor);
        keyLine.ending = m_lines[anchor].ending;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(anchor + 1), std::move(keyLine));
        return true;
    }
    if (!m_lines.empty()) {
        EnsureEnding(m_lines.size() - 1);
    }
    keyLine.ending = PreferredEnding();
    std::string headerLine;
    headerLine.append("[").append(section).append("]");
    // Copies the ending for the header before keyLine is moved away.
    m_lines.push_back({std::move(headerLine), keyLine.ending});
    m_lines.push_back(std::move(keyLine));
    return true;
}

std::string IniFile::Text() const {
    std::string text;
    for (const Line& line : m_lines) {
        text += line.content;
        text += line.ending;
    }
    return text;
}

FsStatus IniFile::Save(FileSystem& fileSystem, const std::string& path) const {
    return ReplaceFileContents(fileSystem, path, Text());
}

// The first ending found stands for the whole file; CRLF when no line has one.
std::string IniFile::PreferredEnding() const {
    for (const Line& line : m_lines) {
        if (!line.ending.empty()) {
            return line.ending;
        }
    }
    return "\r\n";
}

// `index` must be that of an existing line.
void IniFile::EnsureEnding(std::size_t index) {
    if (m_lines[index].ending.empty()) {
        m_lines[index].ending = PreferredEnding();
    }
}

} // namespace ovrano
