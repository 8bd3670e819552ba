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
    kReserveFails, // WritableFile::Reserve
    kWriteFails,   // WritableFile::Write writes half of its data, then fails
    kSyncFails,    // WritableFile::Sync
    kCloseFails,   // WritableFile::Close closes, then reports failure
    kRenameFails,
    kRenameNoReplaceFails,
    kFolderFails,   // CreateFolder
    kReadLinkFails, // ReadLink: failed
};

class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(std::set<Fault> faults);

    FileContents ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) override;
    FileFacts Stat(const std::string& path) override;
    NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix, unsigned mode) override;
    FsStatus OpenExisting(const std::string& path, std::unique_ptr<WritableFile>& file) override;
    FsStatus CreateFolder(const std::string& path, unsigned mode) override;
    FsStatus RenameNoReplace(const std::string& from, const std::string& to) override;
    FsStatus Rename(const std::string& from, const std::string& to) override;
    FsStatus Remove(const std::string& path) override;
    FsStatus SetMode(const std::string& path, unsigned mode) override;
    FsStatus SyncFolder(const std::string& folder) override;
    FolderNames ListFolder(const std::string& folder) override;
    LinkTarget ReadLink(const std::string& path) override;

    bool Has(Fault fault) const { return m_faults.contains(fault); }

    // How often OpenExisting was called (an in-place rewrite).
    int inPlaceOpens = 0;

private:
    PosixFileSystem m_real;
    std::set<Fault> m_faults;
};

} // namespace ovrano
