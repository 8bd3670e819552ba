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

} // namespace ovrano
