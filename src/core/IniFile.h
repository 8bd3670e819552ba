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
// Files are reached through FileSystem, so that tests can inject faults. A save never leaves a
// half-written file: the new text goes to a temporary file in the same folder, which is synced and
// renamed over the old one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano {

enum class FsStatus {
    kOk,
    kNotFound,
    kAccessDenied, // permissions or a read-only file system
    kFailed,       // anything else: I/O error, not a regular file, too large...
};

// A file open for writing, closed by its destructor when Close was not called.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Sets aside room for size bytes, so that a full disk fails before anything is written.
    virtual FsStatus Reserve(std::size_t size) = 0;
    // Writes all of data at the current position.
    virtual FsStatus Write(std::string_view data) = 0;
    virtual FsStatus Truncate(std::size_t size) = 0;
    virtual FsStatus Sync() = 0;
    virtual FsStatus Close() = 0;
};

struct FileContents {
    FsStatus status = FsStatus::kFailed;
    std::string bytes; // empty unless status is kOk
};

struct FileFacts {
    FsStatus status = FsStatus::kFailed;
    unsigned mode = 0;     // permission bits, valid when status is kOk
    bool writable = false; // the calling user may write to the file
};

struct NewTempFile {
    FsStatus status = FsStatus::kFailed;
    std::unique_ptr<WritableFile> file; // null unless status is kOk
    std::string path;
};

// File access behind one interface (the real one is PosixFileSystem). Every call reports failure
// through its status only.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The whole content of a regular file of at most kMaxFileSize bytes.
    virtual FileContents ReadFile(const std::string& path) = 0;
    virtual FileFacts Stat(const std::string& path) = 0;
    // A new file with a unique name starting with prefix in folder, with the given permission bits.
    virtual NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix,
                                       unsigned mode) = 0;
    // An existing file opened for writing from its start, its content left as it is.
    virtual FsStatus OpenExisting(const std::string& path, std::unique_ptr<WritableFile>& file) = 0;
    virtual FsStatus Rename(const std::string& from, const std::string& to) = 0;
    virtual FsStatus Remove(const std::string& path) = 0;
    // Makes a rename in folder durable.
    virtual FsStatus SyncFolder(const std::string& folder) = 0;

    static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
};

class PosixFileSystem : public FileSystem {
public:
    FileContents ReadFile(const std::string& path) override;
    FileFacts Stat(const std::string& path) override;
    NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix, unsigned mode) override;
    FsStatus OpenExisting(const std::string& path, std::unique_ptr<WritableFile>& file) override;
    FsStatus Rename(const std::string& from, const std::string& to) override;
    FsStatus Remove(const std::string& path) override;
    FsStatus SyncFolder(const std::string& folder) override;
};

// The process's PosixFileSystem.
FileSystem& DefaultFileSystem();

// Replaces the file at path with contents. Through a temporary file in the same folder (mode of the
// old file, 0644 for a new one), synced and renamed over the old file. Where the folder takes no
// new file but the file itself is writable, the file is rewritten in place. A file that the user may
// not write is left alone. Returns false when nothing was written; then the old file is as it was
// (except when an in-place rewrite fails half-way, which space reserved beforehand makes unlikely).
bool ReplaceFileContents(FileSystem& fileSystem, const std::string& path, std::string_view contents);

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The file at path; an empty IniFile when the file does not exist; nullopt when it exists but
    // cannot be read (so that a save cannot wipe what it could not see).
    static std::optional<IniFile> Load(FileSystem& fileSystem, const std::string& path);

    // The trimmed value of key in section; nullopt when the section or the key is missing.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    // Sets key in section to value, adding the key or the section when missing. Returns false and
    // changes nothing when the value holds a line break or NUL, or a name could not be read back as
    // the same name (empty, a line break, "=" in a key, "]" in a section, a leading ";" or "[").
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

    // Replaces the file at path with Text() (ReplaceFileContents).
    bool Save(FileSystem& fileSystem, const std::string& path) const;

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
