/*
 * Forwards file operations to the real file system and answers with a failure where the chosen
 * faults or readOnlyFolder call for one. The faults are fixed at construction, while
 * readOnlyFolder is consulted on each call and may be set later. CreateTempFile wraps the real
 * file in a FaultyFile, which asks the same fault set on every write, sync and close. That wrapper
 * keeps a reference to the file system, so the file system must outlive the files it hands out.
 */
#include "support/FaultyFileSystem.h"

#include <utility>

namespace ovrano {

namespace {

class FaultyFile : public WritableFile {
public:
    FaultyFile(std::unique_ptr<WritableFile> real, const FaultyFileSystem& owner)
        : m_real(std::move(real)), m_owner(owner) {}
    FsStatus Write(std::string_view data) override {
        // Half of the data really reaches the file, so a partly written file is left for the
        // caller to deal with: of 5 bytes, 2 are written. With both faults set, kNoSpace is the
        // answer.
        if (m_owner.Has(Fault::kWriteFails) || m_owner.Has(Fault::kDiskFull)) {
            m_real->Write(data.substr(0, data.size() / 2));
            return m_owner.Has(Fault::kDiskFull) ? FsStatus::kNoSpace : FsStatus::kFailed;
        }
        return m_real->Write(data);
    }
    // On the fault the real file is not synced at all.
    FsStatus Sync() override { return m_owner.Has(Fault::kSyncFails) ? FsStatus::kFailed : m_real->Sync(); }
    FsStatus Close() override {
        // The real file is closed even when failure is reported, so no descriptor stays open.
        const FsStatus status = m_real->Close();
        return m_owner.Has(Fault::kCloseFails) ? FsStatus::kFailed : status;
    }

private:
    std::unique_ptr<WritableFile> m_real;
    const FaultyFileSystem& m_owner;
};

} // namespace

FaultyFileSystem::FaultyFileSystem(std::set<Fault> faults) : m_faults(std::move(faults)) {}

// True for direct entries only. With readOnlyFolder "/a", "/a/b" matches; "/a/b/c" does not,
// because of the further slash, nor does "/ab/c", because the prefix includes the slash, nor "/a"
// itself.
bool FaultyFileSystem::InReadOnlyFolder(const std::string& path) const {
    return !readOnlyFolder.empty() && path.starts_with(readOnlyFolder + "/") &&
           path.find('/', readOnlyFolder.size() + 1) == std::string::npos;
}

FileContents FaultyFileSystem::ReadFile(const std::string& path, std::size_t maxBytes, AtLink atLink) {
    return Has(Fault::kReadDenied) ? FileContents{FsStatus::kAccessDenied, {}}
                                   : m_real.ReadFile(path, maxBytes, atLink);
}

// The fault only turns `writable` off; the other facts stay real.
FileFacts FaultyFileSystem::Stat(const std::string& path) {
    FileFacts facts = m_real.Stat(path);
    if (Has(Fault::kFileReadOnly)) {
        facts.writable = false;
    }
    return facts;
}

NewTempFile FaultyFileSystem::CreateTempFile(const std::string& folder, const std::string& prefix,
                                             unsigned mode) {
    // Denial is checked before plain failure, so it wins when both are set. Here the folder itself
    // is compared, since the new file would be its direct entry.
    if (Has(Fault::kTempDenied) || (!readOnlyFolder.empty() && folder == readOnlyFolder)) {
        return {FsStatus::kAccessDenied, nullptr, {}};
    }
    if (Has(Fault::kTempFails)) {
        return {FsStatus::kFailed, nullptr, {}};
    }
    NewTempFile temp = m_real.CreateTempFile(folder, prefix, mode);
    // A real failure may come without a file; it is passed on unwrapped.
    if (temp.file) {
        temp.file = std::make_unique<FaultyFile>(std::move(temp.file), *this);
    }
    return temp;
}

FsStatus FaultyFileSystem::CreateFolder(const std::string& path, unsigned mode) {
    if (Has(Fault::kFolderDenied) || InReadOnlyFolder(path)) {
        return FsStatus::kAccessDenied;
    }
    return Has(Fault::kFolderFails) ? FsStatus::kFailed : m_real.CreateFolder(path, mode);
}

FsStatus FaultyFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    // A rename changes the entries of both folders, so either end in the read-only folder is
    // enough to deny it.
    if (InReadOnlyFolder(from) || InReadOnlyFolder(to)) {
        return FsStatus::kAccessDenied;
    }
    return Has(Fault::kRenameNoReplaceFails) ? FsStatus::kFailed : m_real.RenameNoReplace(from, to);
}

FolderNames FaultyFileSystem::ListFolder(const std::string& folder) {
    return m_real.ListFolder(folder);
}

LinkTarget FaultyFileSystem::ReadLink(const std::string& path) {
    return Has(Fault::kReadLinkFails) ? LinkTarget{} : m_real.ReadLink(path);
}

FsStatus FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
    if (InReadOnlyFolder(from) || InReadOnlyFolder(to)) {
        return FsStatus::kAccessDenied;
    }
    return Has(Fault::kRenameFails) ? FsStatus::kFailed : m_real.Rename(from, to);
}

FsStatus FaultyFileSystem::Remove(const std::string& path) {
    // Removing a file changes its folder, not the file, so it is denied here while SetMode is
    // passed on.
    return InReadOnlyFolder(path) ? FsStatus::kAccessDenied : m_real.Remove(path);
}

FsStatus FaultyFileSystem::SetMode(const std::string& path, unsigned mode) {
    return m_real.SetMode(path, mode);
}

FsStatus FaultyFileSystem::SyncFolder(const std::string& folder) {
    return m_real.SyncFolder(folder);
}

} // namespace ovrano
