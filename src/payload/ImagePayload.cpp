#include "payload/ImagePayload.h"

#include "payload/PictureFile.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Encode.h"

namespace ovrano {

namespace {

template <class Char>
Expected<std::basic_string<Char>> Payload(FileSystem& fileSystem, const std::string& path,
                                          std::stop_token stop) {
    const OpenedFile opened = OpenPictureFile(fileSystem, path);
    if (!opened.file) {
        return Failure{WhyNotOpened(opened)};
    }
    GuardedFile file(*opened.file, std::move(stop));
    const JpegBytes jpeg = EncodePictureAsJpeg(file);
    if (!jpeg.data || jpeg.size == 0) {
        return Failure{WhyNoPicture(file)};
    }
    return FormBase64<Char>(jpeg.data.get(), jpeg.size);
}

} // namespace

Expected<std::wstring> PayloadOfFile(FileSystem& fileSystem, const std::string& path, std::stop_token stop) {
    return Payload<wchar_t>(fileSystem, path, std::move(stop));
}

std::string GetBase64ImgA(const std::string& path) {
    Expected<std::string> payload = Payload<char>(DefaultFileSystem(), path, {});
    return payload ? std::move(*payload) : std::string();
}

} // namespace ovrano
