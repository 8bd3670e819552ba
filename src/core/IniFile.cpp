#include "core/IniFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ovrano {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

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
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        return {LineKind::kSection, Trim(text.substr(1, close - 1)), {}};
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {LineKind::kKey, text, {}};
    }
    return {LineKind::kKey, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name that a reader would take back as the same name of the same kind of line.
bool IsStorableName(std::string_view name, std::string_view forbidden) {
    return !name.empty() && Trim(name) == name && !HasLineBreakOrNul(name) && name.front() != ';' &&
           name.front() != '[' && name.find_first_of(forbidden) == std::string_view::npos;
}

FsStatus StatusFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FsStatus::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return FsStatus::kAccessDenied;
    default:
        return FsStatus::kFailed;
    }
}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(UniqueFd fd) : m_fd(std::move(fd)) {}

    FsStatus Reserve(std::size_t size) override {
        if (size == 0) {
            return FsStatus::kOk;
        }
        const int error = ::posix_fallocate(m_fd.Get(), 0, static_cast<off_t>(size));
        return error == 0 ? FsStatus::kOk : StatusFromErrno(error);
    }

    FsStatus Write(std::string_view data) override {
        while (!data.empty()) {
            const ssize_t written = ::write(m_fd.Get(), data.data(), data.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return StatusFromErrno(errno);
            }
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return FsStatus::kOk;
    }

    FsStatus Truncate(std::size_t size) override {
        return ::ftruncate(m_fd.Get(), static_cast<off_t>(size)) == 0 ? FsStatus::kOk
                                                                      : StatusFromErrno(errno);
    }

    FsStatus Sync() override { return ::fsync(m_fd.Get()) == 0 ? FsStatus::kOk : StatusFromErrno(errno); }

    FsStatus Close() override {
        return ::close(m_fd.Release()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
    }

private:
    UniqueFd m_fd;
};

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool WriteAll(WritableFile& file, std::string_view contents) {
    return file.Write(contents) == FsStatus::kOk && file.Sync() == FsStatus::kOk &&
           file.Close() == FsStatus::kOk;
}

// For a config.ini in a folder that takes no new file (a program folder the user may not change)
// whose file was made writable for the user: the file cannot be swapped, only rewritten where it
// is. Room is reserved first so that a full disk fails before the old text is touched.
bool RewriteInPlace(FileSystem& fileSystem, const std::string& path, std::string_view contents) {
    std::unique_ptr<WritableFile> file;
    if (fileSystem.OpenExisting(path, file) != FsStatus::kOk) {
        return false;
    }
    return file->Reserve(contents.size()) == FsStatus::kOk && file->Write(contents) == FsStatus::kOk &&
           file->Truncate(contents.size()) == FsStatus::kOk && file->Sync() == FsStatus::kOk &&
           file->Close() == FsStatus::kOk;
}

} // namespace

FileContents PosixFileSystem::ReadFile(const std::string& path) {
    // O_NONBLOCK: a FIFO named like the file must not hang the reader.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        return {StatusFromErrno(errno), {}};
    }
    struct stat facts {};
    if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        static_cast<std::size_t>(facts.st_size) > kMaxFileSize) {
        return {FsStatus::kFailed, {}};
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {StatusFromErrno(errno), {}};
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kMaxFileSize) {
            return {FsStatus::kFailed, {}};
        }
    }
    return {FsStatus::kOk, std::move(bytes)};
}

FileFacts PosixFileSystem::Stat(const std::string& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        return {StatusFromErrno(errno), 0, false};
    }
    const bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return {FsStatus::kOk, static_cast<unsigned>(facts.st_mode & 0777), writable};
}

NewTempFile PosixFileSystem::CreateTempFile(const std::string& folder, const std::string& prefix,
                                            unsigned mode) {
    std::string path = folder + "/" + prefix + "XXXXXX";
    UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        return {StatusFromErrno(errno), nullptr, {}};
    }
    if (::fchmod(fd.Get(), static_cast<mode_t>(mode)) != 0) {
        const FsStatus status = StatusFromErrno(errno);
        ::unlink(path.c_str());
        return {status, nullptr, {}};
    }
    return {FsStatus::kOk, std::make_unique<PosixWritableFile>(std::move(fd)), std::move(path)};
}

FsStatus PosixFileSystem::OpenExisting(const std::string& path, std::unique_ptr<WritableFile>& file) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        return StatusFromErrno(errno);
    }
    struct stat facts {};
    if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return FsStatus::kFailed;
    }
    file = std::make_unique<PosixWritableFile>(std::move(fd));
    return FsStatus::kOk;
}

FsStatus PosixFileSystem::Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FsStatus PosixFileSystem::Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FsStatus PosixFileSystem::SyncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) {
        return StatusFromErrno(errno);
    }
    return ::fsync(fd.Get()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FileSystem& DefaultFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}

bool ReplaceFileContents(FileSystem& fileSystem, const std::string& path, std::string_view contents) {
    const FileFacts facts = fileSystem.Stat(path);
    const bool exists = facts.status == FsStatus::kOk;
    if ((exists && !facts.writable) || (!exists && facts.status != FsStatus::kNotFound)) {
        return false;
    }
    const auto [folder, name] = SplitPath(path);
    NewTempFile temp = fileSystem.CreateTempFile(folder, "." + name + ".", exists ? facts.mode : 0644);
    if (temp.status == FsStatus::kAccessDenied && exists) {
        return RewriteInPlace(fileSystem, path, contents);
    }
    if (temp.status != FsStatus::kOk) {
        return false;
    }
    const bool written = WriteAll(*temp.file, contents);
    temp.file.reset();
    if (!written || fileSystem.Rename(temp.path, path) != FsStatus::kOk) {
        fileSystem.Remove(temp.path);
        return false;
    }
    // The new text is in place; a folder that cannot be synced does not undo that.
    fileSystem.SyncFolder(folder);
    return true;
}

IniFile::IniFile(std::string_view text) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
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
    FileContents contents = fileSystem.ReadFile(path);
    if (contents.status == FsStatus::kNotFound) {
        return IniFile();
    }
    if (contents.status != FsStatus::kOk) {
        return std::nullopt;
    }
    return IniFile(contents.bytes);
}

namespace {

// The line's content as the parser sees it: a byte-order mark before the first line is no part of
// its text.
std::string_view ContentOf(const std::string& content, std::size_t index) {
    std::string_view text = content;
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
                m_lines[i].content = std::string(line.name) + "=" + std::string(value);
                return true;
            }
            lastKey = i;
        }
    }
    Line keyLine{std::string(key) + "=" + std::string(value), {}};
    if (header) {
        const std::size_t anchor = lastKey.value_or(*header);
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

bool IniFile::Save(FileSystem& fileSystem, const std::string& path) const {
    return ReplaceFileContents(fileSystem, path, Text());
}

std::string IniFile::PreferredEnding() const {
    for (const Line& line : m_lines) {
        if (!line.ending.empty()) {
            return line.ending;
        }
    }
    return "\r\n";
}

void IniFile::EnsureEnding(std::size_t index) {
    if (m_lines[index].ending.empty()) {
        m_lines[index].ending = PreferredEnding();
    }
}

} // namespace ovrano
