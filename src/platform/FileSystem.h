// File access behind one small interface, passed to whatever reads or writes files, so that tests can
// inject faults; PosixFileSystem is the real one. Every call reports failure through its FsStatus
// only; nothing here throws or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano {

enum class FsStatus {
    kOk,
    kNotFound,     // no such file, or a path component is no folder
    kAccessDenied, // permissions or a read-only file system
    kExists,       // the name that was to be created is taken
    kTooLarge,     // a file above the size that the reader allows
    kNoSpace,      // the disk or the user's quota is full
    kFailed,       // anything else: I/O error, not a regular file, a link where none is allowed...
};

// A file open for writing, closed by its destructor when Close was not called.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all of data at the current position.
    virtual FsStatus Write(std::string_view data) = 0;
    virtual FsStatus Sync() = 0;
    virtual FsStatus Close() = 0;
};

// A file open for reading at any position, closed by its destructor.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The size when it was opened.
    virtual std::uint64_t Size() const = 0;
    // Fills out with the bytes from offset on: kFailed when the file ends before (it shrank since it
    // was opened) or cannot be read; what out then holds is unspecified.
    virtual FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Bytes in memory read as a file; they must outlive it.
class MemoryFile : public ReadableFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> m_bytes;
};

struct OpenedFile {
    FsStatus status = FsStatus::kFailed;
    std::unique_ptr<ReadableFile> file; // null unless status is kOk
    // The system's error number behind a failed status, for saying why; 0 where there is none (the
    // file is of the wrong kind or too large) or it is not known.
    int error = 0;
};

struct FileContents {
    FsStatus status = FsStatus::kFailed;
    std::vector<std::uint8_t> bytes; // empty unless status is kOk
};

struct FileFacts {
    FsStatus status = FsStatus::kFailed;
    unsigned mode = 0;     // permission bits, valid when status is kOk
    bool writable = false; // the calling user may write to it
    bool folder = false;   // it is a folder
    // Last change of the content, in nanoseconds since the epoch, by the file system's clock.
    std::int64_t modified = 0;
    bool ownedByUs = false;   // it belongs to the calling user
    bool ownedByRoot = false; // it belongs to root
    unsigned group = 0;       // the id of its group
};

struct LinkTarget {
    FsStatus status = FsStatus::kFailed;
    std::string target; // empty unless status is kOk
};

struct FolderNames {
    FsStatus status = FsStatus::kFailed;
    std::vector<std::string> names; // every entry but "." and ".."; empty unless status is kOk
};

struct NewTempFile {
    FsStatus status = FsStatus::kFailed;
    std::unique_ptr<WritableFile> file; // null unless status is kOk
    std::string path;
};

// What ReadFile does when the path itself is a symbolic link.
enum class AtLink { kFollow, kRefuse };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The whole content of a regular file of at most maxBytes bytes: kTooLarge above that, kFailed for
    // a folder, a FIFO or a device (never waited on), and for a link when atLink is kRefuse.
    virtual FileContents ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) = 0;
    // The same file open for reading a piece at a time, with the same statuses; its size is the one
    // it has now. This version reads the whole file through ReadFile and serves it from memory.
    virtual OpenedFile OpenForReading(const std::string& path, std::size_t maxBytes, AtLink atLink);
    virtual FileFacts Stat(const std::string& path) = 0;
    // A new file with a unique name starting with prefix in folder, with the given permission bits.
    virtual NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix,
                                       unsigned mode) = 0;
    // A new folder with the given permission bits; kExists when the name is taken.
    virtual FsStatus CreateFolder(const std::string& path, unsigned mode) = 0;
    // Moves the file at from to the name to, unless to is taken: kExists then, and nothing changed.
    // Where the file system cannot do that in one step, from is linked as to and then removed.
    virtual FsStatus RenameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual FsStatus Rename(const std::string& from, const std::string& to) = 0;
    virtual FsStatus Remove(const std::string& path) = 0;
    // Sets the permission bits of a file or folder.
    virtual FsStatus SetMode(const std::string& path, unsigned mode) = 0;
    // Makes a rename or a link in folder durable.
    virtual FsStatus SyncFolder(const std::string& folder) = 0;
    virtual FolderNames ListFolder(const std::string& folder) = 0;
    // What the symbolic link at path names, whatever its length; kFailed when path is no link.
    virtual LinkTarget ReadLink(const std::string& path) = 0;
};

class PosixFileSystem : public FileSystem {
public:
    FileContents ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) override;
    // Reads with pread, nothing held in memory.
    OpenedFile OpenForReading(const std::string& path, std::size_t maxBytes, AtLink atLink) override;
    FileFacts Stat(const std::string& path) override;
    NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix, unsigned mode) override;
    FsStatus CreateFolder(const std::string& path, unsigned mode) override;
    FsStatus RenameNoReplace(const std::string& from, const std::string& to) override;
    FsStatus Rename(const std::string& from, const std::string& to) override;
    FsStatus Remove(const std::string& path) override;
    FsStatus SetMode(const std::string& path, unsigned mode) override;
    FsStatus SyncFolder(const std::string& folder) override;
    FolderNames ListFolder(const std::string& folder) override;
    LinkTarget ReadLink(const std::string& path) override;
};

// A process-wide PosixFileSystem, for the front ends that hand it on.
FileSystem& DefaultFileSystem();

// The running program's file as the kernel names it (the link /proc/self/exe), read through
// `fileSystem`; empty when it cannot be read.
std::string ExecutablePath(FileSystem& fileSystem);
// The folder that holds that file ("/opt/x" for /opt/x/OvranoDemo); empty when it cannot be read.
std::string ExecutableFolder(FileSystem& fileSystem);

// Replaces the file at path with contents. Through a temporary file in the same folder (mode of the
// old file; for a new one 0666 less the process's umask), synced and renamed over the old file, so that
// the file is either the old or the new one whatever happens meanwhile. It is never rewritten where it
// lies: where the folder takes no new file, nothing is written and the status is kAccessDenied, as for
// a file that the user may not write. Returns kOk, or the status of the step that failed; then the old
// file is as it was. Before it writes, a replacement removes what interrupted ones left
// (RemoveStaleTempFiles).
FsStatus ReplaceFileContents(FileSystem& fileSystem, const std::string& path, std::string_view contents);

// Removes the temporary files that interrupted writers left in folder: files named prefix followed by
// six letters or digits (the names that CreateTempFile gives) and last changed before `before`
// (FileFacts::modified of the caller's own new temporary file, so that a writer still at work in
// another process keeps its file). What cannot be removed stays for the next time.
void RemoveStaleTempFiles(FileSystem& fileSystem, const std::string& folder, std::string_view prefix,
                          std::int64_t before);

} // namespace ovrano
