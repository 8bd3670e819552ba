// A file system that passes every call to the real one and fails the steps that a test chooses, to
// show that a writer leaves nothing half-done behind.
#pragma once

#include "platform/FileSystem.h"

#include <set>

namespace ovrano {

enum class Fault {
    kReadDenied,   // every ReadFile: access denied
    kFileReadOnly, // Stat says no file is writable
    kTempDenied,   // CreateTempFile: access denied
    kTempFails,    // CreateTempFile: failed
    kWriteFails,   // WritableFile::Write writes half of its data, then fails
    kDiskFull,     // WritableFile::Write writes half of its data, then finds no space (kNoSpace)
    kSyncFails,    // WritableFile::Sync
    kCloseFails,   // WritableFile::Close closes, then reports failure
    kRenameFails,
    kRenameNoReplaceFails,
    kFolderFails,   // CreateFolder: failed
    kFolderDenied,  // CreateFolder: access denied, as in a folder without write permission
    kReadLinkFails, // ReadLink: failed
};

class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(std::set<Fault> faults);

    FileContents ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) override;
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

    bool Has(Fault fault) const { return m_faults.contains(fault); }

    // A folder that takes no new file (CreateTempFile and CreateFolder in it are denied) while its files
    // stay writable, as a program's folder that the user may not change; empty: none.
    std::string readOnlyFolder;

private:
    // path names an entry of readOnlyFolder itself.
    bool InReadOnlyFolder(const std::string& path) const;

    PosixFileSystem m_real;
    std::set<Fault> m_faults;
};

} // namespace ovrano
