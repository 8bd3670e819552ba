/*
 * Carries out file access with POSIX calls and turns their errno values into FsStatus. Both ways
 * of reading start in OpenRegular, which opens first and then checks the type and size of the
 * descriptor it got; ReadFile then loads everything, while OpenForReading keeps the descriptor and
 * reads pieces on request. ReplaceFileContents works through the FileSystem interface alone, so it
 * runs on a substitute too. Its order matters: inspect the old file, create a temporary one, clear
 * leftovers, write, sync and close, rename, and last sync the folder.
 */
#include "platform/FileSystem.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ovrano {

namespace {

// Must be given errno before another call can change it. Errors without a case of their own, such
// as EIO or the ELOOP of a refused link, become kFailed.
FsStatus StatusFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FsStatus::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return FsStatus::kAccessDenied;
    case EEXIST:
        return FsStatus::kExists;
    case ENOSPC:
    case EDQUOT:
        return FsStatus::kNoSpace;
    default:
        return FsStatus::kFailed;
    }
}

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(UniqueFd fd) : m_fd(std::move(fd)) {}

    // write may take only part of the data: if 4 of 10 bytes go out, the loop comes round with the
    // remaining 6. An interrupted call is repeated with nothing dropped; after any other error,
    // part of the data may already be in the file. Empty data succeeds without a system call.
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

    FsStatus Sync() override { return ::fsync(m_fd.Get()) == 0 ? FsStatus::kOk : StatusFromErrno(errno); }

    // The descriptor leaves m_fd before the result is known, so the destructor does not close the
    // same number again. A failed close is not retried, because Linux has released the descriptor
    // by then and the number may already belong to another file.
    FsStatus Close() override {
        return ::close(m_fd.Release()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
    }

private:
    UniqueFd m_fd;
};

// Reads into bytes[filled...] until the buffer is full or the file ends; the count read, or -1.
ssize_t ReadInto(int fd, std::vector<std::uint8_t>& bytes, std::size_t filled) {
    // Kept so that the result counts this call's bytes only, not those the buffer held before.
    const std::size_t start = filled;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // errno is still that of the failed read, and ReadFile takes its status from it.
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(filled - start);
}

// Splits at the last slash into folder and name: "a/b.txt" gives "a" and "b.txt", "b.txt" gives
// "." and "b.txt", and "/b.txt" gives "/" and "b.txt". The folder is thus not empty for a bare
// name or a file in the root.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Closes the file whatever happened before, but reports the first failure. A close that fails
// after a good write and sync still counts, so the caller does not rename such a file into place.
FsStatus WriteAll(WritableFile& file, std::string_view contents) {
    FsStatus status = file.Write(contents);
    if (status == FsStatus::kOk) {
        status = file.Sync();
    }
    const FsStatus closed = file.Close();
    return status == FsStatus::kOk ? closed : status;
}

// Opens a regular file of at most maxBytes bytes (by its stated size) for reading. `error` receives
// the system's error number of a failure that has one.
FsStatus OpenRegular(const std::string& path, std::size_t maxBytes, AtLink atLink, UniqueFd& fd,
                     struct stat& facts, int& error) {
    // c_str() would end at an embedded NUL and open a different, shorter path, so such a name is
    // treated as one that does not exist.
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = ENOENT;
        return FsStatus::kNotFound;
    }
    // O_NONBLOCK: a FIFO or a device at the path must not stall the reader before the type check.
    const int noFollow = atLink == AtLink::kRefuse ? O_NOFOLLOW : 0;
    fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
    if (!fd) {
        error = errno;
        return StatusFromErrno(error);
    }
    // The facts come from the open descriptor rather than the path, so they describe the very file
    // that will be read even if the name is given to another one meanwhile.
    if (::fstat(fd.Get(), &facts) != 0) {
        error = errno;
        return FsStatus::kFailed;
    }
    if (!S_ISREG(facts.st_mode) || facts.st_size < 0) {
        // No system call failed here, so errno says nothing; only a folder has a fitting error
        // number.
        error = S_ISDIR(facts.st_mode) ? EISDIR : 0;
        return FsStatus::kFailed;
    }
    // A size equal to maxBytes is still accepted. `error` is left as the caller set it, which is 0
    // in both callers.
    if (static_cast<std::uint64_t>(facts.st_size) > maxBytes) {
        return FsStatus::kTooLarge;
    }
    return FsStatus::kOk;
}

// Serves reads from the descriptor itself. The size is fixed at opening and does not follow later
// changes of the file.
class PosixReadableFile : public ReadableFile {
public:
    PosixReadableFile(UniqueFd fd, std::uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    // pread takes its position as an argument and leaves the descriptor's own untouched, so pieces
    // can be asked for in any order. The loop gathers short reads until out is full.
    FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            const ssize_t n = ::pread(m_fd.Get(), out.data(), out.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 means that the file ended before out was full. errno is not set then,
            // hence the separate status.
            if (n <= 0) {
                return n < 0 ? StatusFromErrno(errno) : FsStatus::kFailed;
            }
            out = out.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return FsStatus::kOk;
    }

private:
    UniqueFd m_fd;
    std::uint64_t m_size;
};

// What the base OpenForReading hands out: a whole file read into memory.
class ReadFileInMemory : public ReadableFile {
public:
    // m_reader is a view of m_bytes, so m_bytes must stay declared before it and must not be
    // resized afterwards.
    explicit ReadFileInMemory(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes)), m_reader(m_bytes) {}
    std::uint64_t Size() const override { return m_reader.Size(); }
    FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        return m_reader.ReadAt(offset, out);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    MemoryFile m_reader;
};

} // namespace

FsStatus MemoryFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // Comparing with the remainder avoids the overflow that offset + out.size() could have. Of 10
    // bytes, offset 8 leaves 2, so a request for 4 fails; offset 10 with an empty out succeeds.
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset) {
        return FsStatus::kFailed;
    }
    // memcpy must not be given null pointers even for a length of 0, and an empty span may hold
    // one.
    if (!out.empty()) {
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    }
    return FsStatus::kOk;
}

OpenedFile FileSystem::OpenForReading(const std::string& path, std::size_t maxBytes, AtLink atLink) {
    FileContents contents = ReadFile(path, maxBytes, atLink);
    if (contents.status != FsStatus::kOk) {
        // FileContents carries no error number, so `error` keeps its default of 0 on this path.
        return {contents.status, nullptr};
    }
    return {FsStatus::kOk, std::make_unique<ReadFileInMemory>(std::move(contents.bytes))};
}

OpenedFile PosixFileSystem::OpenForReading(const std::string& path, std::size_t maxBytes, AtLink atLink) {
    UniqueFd fd;
    struct stat facts {};
    int error = 0;
    const FsStatus status = OpenRegular(path, maxBytes, atLink, fd, facts, error);
    if (status != FsStatus::kOk) {
        return {status, nullptr, error};
    }
    return {FsStatus::kOk,
            std::make_unique<PosixReadableFile>(std::move(fd), static_cast<std::uint64_t>(facts.st_size))};
}

// The limit is enforced twice: on the stated size in OpenRegular, and on the bytes that really
// arrive in the loop below.
FileContents PosixFileSystem::ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) {
    UniqueFd fd;
    struct stat facts {};
    int error = 0;
    if (const FsStatus status = OpenRegular(path, maxBytes, atLink, fd, facts, error);
        status != FsStatus::kOk) {
        return {status, {}};
    }
    // One read into a buffer sized from the file's size; a file that grew meanwhile is read on, up
    // to the limit, and one that shrank keeps what it holds now.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(facts.st_size));
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = ReadInto(fd.Get(), bytes, filled);
        if (got < 0) {
            return {StatusFromErrno(errno), {}};
        }
        filled += static_cast<std::size_t>(got);
        // ReadInto stops short of a full buffer only at the end of the file, so the unused tail is
        // cut off and the reading is done.
        if (filled < bytes.size()) {
            bytes.resize(filled);
            break;
        }
        // A full buffer does not tell whether the file ends there. Reading one byte more settles
        // it without enlarging the buffer for the usual file that has not grown; it also serves
        // files whose stated size is 0 although they have content.
        std::uint8_t probe = 0;
        ssize_t more = 0;
        do {
            more = ::read(fd.Get(), &probe, 1);
        } while (more < 0 && errno == EINTR);
        if (more < 0) {
            return {StatusFromErrno(errno), {}};
        }
        if (more == 0) {
            break;
        }
        // The probe found a byte beyond the limit. A file of exactly maxBytes bytes has left the
        // loop already.
        if (filled >= maxBytes) {
            return {FsStatus::kTooLarge, {}};
        }
        bytes.push_back(probe);
        ++filled;
        // Makes room for up to 64 KiB more without passing the limit: with 11 bytes read and a
        // limit of 100000 the buffer grows to 65547, with a limit of 50 only to 50.
        bytes.resize(std::min(maxBytes, filled + 65536));
    }
    return {FsStatus::kOk, std::move(bytes)};
}

// Follows symbolic links, so the facts are those of the target.
FileFacts PosixFileSystem::Stat(const std::string& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        FileFacts failed;
        failed.status = StatusFromErrno(errno);
        return failed;
    }
    // AT_EACCESS asks for the effective user, the one whose rights a later open would have; plain
    // access() goes by the real user. This also takes account of a read-only file system, which
    // the mode bits do not show.
    const bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    const std::int64_t modified =
        static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
    FileFacts result;
    result.status = FsStatus::kOk;
    result.mode = static_cast<unsigned>(facts.st_mode & 0777);
    result.writable = writable;
    result.folder = S_ISDIR(facts.st_mode);
    result.modified = modified;
    result.ownedByUs = facts.st_uid == ::geteuid();
    result.ownedByRoot = facts.st_uid == 0;
    result.group = static_cast<unsigned>(facts.st_gid);
    return result;
}

FsStatus PosixFileSystem::SetMode(const std::string& path, unsigned mode) {
    return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), 0) == 0 ? FsStatus::kOk
                                                                                 : StatusFromErrno(errno);
}

// The caller owns the file on disk as well as the object: closing it does not remove it, so it
// must be renamed or removed through the returned path.
NewTempFile PosixFileSystem::CreateTempFile(const std::string& folder, const std::string& prefix,
                                            unsigned mode) {
    std::string path = folder + "/" + prefix + "XXXXXX";
    // mkostemp overwrites the six X in place, so path holds the real name afterwards.
    UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) {
        return {StatusFromErrno(errno), nullptr, {}};
    }
    // mkostemp creates the file with mode 0600; fchmod then sets the wanted bits exactly, without
    // the umask taking part.
    if (::fchmod(fd.Get(), static_cast<mode_t>(mode)) != 0) {
        // Taken before the unlink, which may change errno.
        const FsStatus status = StatusFromErrno(errno);
        ::unlink(path.c_str());
        return {status, nullptr, {}};
    }
    return {FsStatus::kOk, std::make_unique<PosixWritableFile>(std::move(fd)), std::move(path)};
}

FsStatus PosixFileSystem::CreateFolder(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FsStatus PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return FsStatus::kOk;
    }
    // Only these two errors mean that the flag is not supported. Any other, EEXIST among them, is
    // the real answer and must not lead to a second attempt.
    if (errno != EINVAL && errno != ENOSYS) {
        return StatusFromErrno(errno);
    }
    // A file system without the flag: two names for a moment.
    if (::link(from.c_str(), to.c_str()) != 0) {
        // link refuses a name that is taken with EEXIST, so the fallback reports kExists too and
        // never overwrites.
        return StatusFromErrno(errno);
    }
    ::unlink(from.c_str());
    return FsStatus::kOk;
}

FsStatus PosixFileSystem::Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FsStatus PosixFileSystem::Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FsStatus PosixFileSystem::SyncFolder(const std::string& folder) {
    // Syncing a folder needs a descriptor of the folder itself, which may be opened read-only;
    // O_DIRECTORY turns any other kind of file away.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return StatusFromErrno(errno);
    }
    return ::fsync(fd.Get()) == 0 ? FsStatus::kOk : StatusFromErrno(errno);
}

FolderNames PosixFileSystem::ListFolder(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return {StatusFromErrno(errno), {}};
    }
    FolderNames listing{FsStatus::kOk, {}};
    // readdir returns null both at the end and on an error; only errno tells them apart, so it has
    // to start at 0.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            listing.names.emplace_back(name);
        }
    }
    if (errno != 0) {
        return {StatusFromErrno(errno), {}};
    }
    return listing;
}

LinkTarget PosixFileSystem::ReadLink(const std::string& path) {
    // readlink does not say whether it truncated: grow until the target fits with room to spare.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return {StatusFromErrno(errno), {}};
        }
        // A target that fills the buffer exactly may have been cut: one of 256 bytes is read again
        // with 512. readlink adds no NUL, so the length alone marks the end.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return {FsStatus::kOk, std::move(buffer)};
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Created at the first call, which C++ makes safe among threads, and shared by the callers after
// that.
FileSystem& DefaultFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}

std::string ExecutablePath(FileSystem& fileSystem) {
    LinkTarget link = fileSystem.ReadLink("/proc/self/exe");
    return link.status == FsStatus::kOk ? std::move(link.target) : std::string();
}

// An unreadable link gives an empty path, which has no slash and so gives an empty folder. A
// program directly in the root gives "/" rather than an empty string.
std::string ExecutableFolder(FileSystem& fileSystem) {
    const std::string path = ExecutablePath(fileSystem);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Permission bits of a file that the process creates anew: 0666 less the process's umask, as open()
// would give it. The umask is read from /proc, since umask() cannot read it without changing it.
unsigned NewFileMode() {
    // Stays in force when /proc cannot be read or has no such line, giving 0644. With a umask of
    // 027 the result is 0640.
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

FsStatus ReplaceFileContents(FileSystem& fileSystem, const std::string& path, std::string_view contents) {
    const FileFacts facts = fileSystem.Stat(path);
    const bool exists = facts.status == FsStatus::kOk;
    // Renaming needs rights on the folder only, so without this check a file that the user may not
    // write would be replaced all the same.
    if (exists && !facts.writable) {
        return FsStatus::kAccessDenied;
    }
    // With any other failure it is unknown whether a file is there and which mode it has, so
    // nothing is touched.
    if (!exists && facts.status != FsStatus::kNotFound) {
        return facts.status;
    }
    // The temporary file goes into the target's own folder because rename cannot cross file
    // systems. For "notes" its name is ".notes." and six characters.
    const auto [folder, name] = SplitPath(path);
    NewTempFile temp =
        fileSystem.CreateTempFile(folder, "." + name + ".", exists ? facts.mode : NewFileMode());
    if (temp.status != FsStatus::kOk) {
        return temp.status;
    }
    // Asked before the contents are written, so the limit is the time of creation. The new file
    // matches the prefix as well, but is not older than itself and so survives.
    if (const FileFacts own = fileSystem.Stat(temp.path); own.status == FsStatus::kOk) {
        RemoveStaleTempFiles(fileSystem, folder, "." + name + ".", own.modified);
    }
    FsStatus status = WriteAll(*temp.file, contents);
    temp.file.reset();
    if (status == FsStatus::kOk) {
        status = fileSystem.Rename(temp.path, path);
    }
    // Reached after a failed write as well as a failed rename. In both cases the old file still
    // has its name, and only the temporary one has to go.
    if (status != FsStatus::kOk) {
        fileSystem.Remove(temp.path);
        return status;
    }
    // The new text is in place; a folder that cannot be synced does not undo that.
    fileSystem.SyncFolder(folder);
    return FsStatus::kOk;
}

void RemoveStaleTempFiles(FileSystem& fileSystem, const std::string& folder, std::string_view prefix,
                          std::int64_t before) {
    constexpr std::size_t kUniqueLength = 6;
    const auto isUnique = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    for (const std::string& name : fileSystem.ListFolder(folder).names) {
        // The exact length protects neighbours: for the prefix ".a." a name must have 9
        // characters, so ".a.b.Ab3xYz", the temporary file of "a.b", is passed over. It also
        // ensures that six characters remain for the check that follows.
        if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isUnique)) {
            continue;
        }
        const std::string path = folder + "/" + name;
        const FileFacts facts = fileSystem.Stat(path);
        // Strictly older only: a file with the same time stamp as the caller's is kept, and so is
        // one whose time cannot be read.
        if (facts.status == FsStatus::kOk && facts.modified < before) {
            fileSystem.Remove(path);
        }
    }
}

} // namespace ovrano
