/*
 * Chains opening, JPEG encoding and Base64 form encoding, and leaves at the first step that fails
 * with that step's reason.
 */
#include "payload/ImagePayload.h"

#include "payload/PictureFile.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Encode.h"

namespace ovrano {

Expected<std::string> PayloadOfFile(FileSystem& fileSystem, const std::string& path, std::stop_token stop) {
    const OpenedFile opened = OpenPictureFile(fileSystem, path);
    if (!opened.file) {
        return FailureOf(WhyNotOpened(opened));
    }
    GuardedFile file(*opened.file, std::move(stop));
    const JpegBytes jpeg = EncodePictureAsJpeg(file);
    if (!jpeg.data || jpeg.size == 0) {
        // The same guarded file is asked, as it remembers a stop or failed read.
        return FailureOf(WhyNoPicture(file));
    }
    return FormBase64<char>(jpeg.data.get(), jpeg.size);
}

} // namespace ovrano
