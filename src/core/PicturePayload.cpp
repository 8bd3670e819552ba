#include "core/PicturePayload.h"

#include "net/TextConv.h"
#include "payload/ImagePayload.h"

namespace ovrano {

std::wstring GetBase64Img(std::wstring path) {
    const std::string narrow = WideToAnsi(path);
    // A character that the process's character set lacks came back as "?", which may name another
    // file here; the converted path names no file.
    if (narrow.empty() || AnsiToWide(narrow) != path) {
        return {};
    }
    return GetBase64ImgWide(narrow);
}

} // namespace ovrano
