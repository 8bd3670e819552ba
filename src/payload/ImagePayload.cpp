#include "payload/ImagePayload.h"

#include "payload/PictureFile.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Encode.h"

namespace ovrano {

namespace {

template <class Char> std::basic_string<Char> PayloadOfFile(const std::string& path) {
    const auto file = OpenPictureFile(path);
    if (!file) {
        return {};
    }
    const JpegBytes jpeg = EncodePictureAsJpeg(*file);
    if (!jpeg.data || jpeg.size == 0) {
        return {};
    }
    return FormBase64<Char>(jpeg.data.get(), jpeg.size);
}

} // namespace

std::string GetBase64ImgA(const std::string& path) {
    return PayloadOfFile<char>(path);
}

std::wstring GetBase64ImgWide(const std::string& path) {
    return PayloadOfFile<wchar_t>(path);
}

} // namespace ovrano
