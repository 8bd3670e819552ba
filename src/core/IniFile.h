// A small INI reader and writer for config.ini that keeps the file as the user left it.
//
// Reading: section and key names match without regard to ASCII case; blanks around names and values
// are trimmed; lines whose first non-blank character is ";" are comments; a line without "=" is a key
// with an empty value; only the first section of a name is searched, and in it the first key of a
// name.
//
// Writing: a key's own line becomes "name=value" with its line ending kept; a missing key goes after
// the last key line of its section (right after the header when it has none); a missing section goes
// at the end of the file. Every other line stays byte for byte, with its own line ending (CR LF or
// LF) and a last line without a line ending left as it is (unless a line must follow it). A new file
// gets CR LF line ends.
//
// Files are reached through FileSystem (platform/FileSystem.h), so that tests can inject faults. A
// save never leaves a half-written file (ReplaceFileContents).
#pragma once

#include "platform/FileSystem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The file at path; an empty IniFile when the file does not exist; nullopt when it exists but
    // cannot be read or is larger than kMaxFileSize (so that a save cannot wipe what it could not see).
    static std::optional<IniFile> Load(FileSystem& fileSystem, const std::string& path);

    // The trimmed value of key in section; nullopt when the section or the key is missing.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    // Sets key in section to value, adding the key or the section when missing. Returns false and
    // changes nothing when the value holds a line break or NUL, or a name could not be read back as
    // the same name (empty, a line break, "=" in a key, "]" in a section, a leading ";" or "[").
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

    static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

    // Replaces the file at path with Text() (ReplaceFileContents): kOk, or why not.
    FsStatus Save(FileSystem& fileSystem, const std::string& path) const;

private:
    struct Line {
        std::string content;
        std::string ending; // "\r\n", "\n", or "" for a last line without a line ending
    };

    std::string PreferredEnding() const;
    void EnsureEnding(std::size_t index);

    std::vector<Line> m_lines;
};

} // namespace ovrano
