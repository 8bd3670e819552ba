#include "payload/PictureFile.h"

#include "payload/image/Limits.h"
#include "platform/FileSystem.h"

namespace ovrano {

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
    FileContents contents = DefaultFileSystem().ReadFile(path, kMaxFileBytes, AtLink::kFollow);
    if (contents.status != FsStatus::kOk) {
        return std::nullopt;
    }
    return std::move(contents.bytes);
}

std::unique_ptr<ReadableFile> OpenPictureFile(const std::string& path) {
    return DefaultFileSystem().OpenForReading(path, kMaxFileBytes, AtLink::kFollow).file;
}

} // namespace ovrano
