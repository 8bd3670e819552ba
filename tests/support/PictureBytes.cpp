#include "support/PictureBytes.h"

#include "payload/PictureFile.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Encode.h"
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

std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size) {
    const JpegBytes jpeg = EncodePictureAsJpeg(data, size);
    if (!jpeg.data) {
        return {};
    }
    return {jpeg.data.get(), jpeg.data.get() + jpeg.size};
}

std::string GetBase64ImgA(const std::string& path) {
    const OpenedFile opened = OpenPictureFile(DefaultFileSystem(), path);
    if (!opened.file) {
        return {};
    }
    const JpegBytes jpeg = EncodePictureAsJpeg(*opened.file);
    return jpeg.data ? FormBase64<char>(jpeg.data.get(), jpeg.size) : std::string();
}

} // namespace ovrano
