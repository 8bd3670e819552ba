// The payload of a detection request, built from a picture file.
#include "payload/ImagePayload.h"

#include "net/TextConv.h"
#include "payload/Codecs.h"
#include "payload/FormBase64.h"

namespace ovrano {

namespace {

template <class Char> std::basic_string<Char> PayloadOfFile(const std::string& path) {
    const auto file = ReadFileBytes(path);
    if (!file || file->empty()) {
        return {};
    }
    const JpegBytes jpeg = EncodePictureAsJpeg(file->data(), file->size());
    if (!jpeg.data || jpeg.size == 0) {
        return {};
    }
    return FormBase64<Char>(jpeg.data.get(), jpeg.size);
}

} // namespace

std::wstring GetBase64Img(std::wstring path) {
    const std::string narrow = WideToAnsi(path);
    // A character that the process's character set lacks came back as "?", which may name another
    // file here; the converted path names no file.
    if (narrow.empty() || AnsiToWide(narrow) != path) {
        return {};
    }
    // The payload is ASCII, so it is written wide directly rather than converted afterwards.
    return PayloadOfFile<wchar_t>(narrow);
}

std::string GetBase64ImgA(const std::string& path) {
    return PayloadOfFile<char>(path);
}

} // namespace ovrano
