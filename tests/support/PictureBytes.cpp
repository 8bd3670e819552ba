/*
 * Loads picture files and encodes pixels as JPEG, PNG or BMP, returning everything in vectors or
 * strings that own their bytes. Failures come back as an empty result instead of an exception. The
 * pixel encoders expect rows packed without padding, top row first.
 */
#include "support/PictureBytes.h"

#include "payload/PictureFile.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Encode.h"
#include "payload/image/Limits.h"
#include "platform/FileSystem.h"

#include <png.h>

namespace ovrano {

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
    FileContents contents = DefaultFileSystem().ReadFile(path, kMaxFileBytes, AtLink::kFollow);
    if (contents.status != FsStatus::kOk) {
        return std::nullopt;
    }
    // The member is moved explicitly, as a return would otherwise copy the whole file's bytes.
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

std::vector<std::uint8_t> JpegOfPixels(const std::uint8_t* pixels, int width, int height, int channels,
                                       int quality, int subsamp, int flags) {
    tjhandle handle = tjInitCompress();
    if (!handle) {
        return {};
    }
    // A null buffer of size 0 lets TurboJPEG allocate the output, which must then be released with
    // tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The pitch of 0 means rows of width times the pixel size. TJPF_RGBX skips the fourth byte.
    const int result = tjCompress2(handle, pixels, width, 0, height, channels == 4 ? TJPF_RGBX : TJPF_RGB,
                                   &buffer, &size, subsamp, quality, flags);
    tjDestroy(handle);
    std::vector<std::uint8_t> jpeg;
    if (result == 0) {
        jpeg.assign(buffer, buffer + size);
    }
    // Reached on failure too, so a buffer allocated before an error is not leaked.
    tjFree(buffer);
    return jpeg;
}

std::vector<std::uint8_t> PngOfPixels(const std::uint8_t* pixels, int width, int height, int channels) {
    // libpng requires the structure to be zeroed before its first use.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call has no memory to write to and only reports the size needed; the second writes
    // into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
        return {};
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) {
        return {};
    }
    // Trims the vector to the size that the second call reported.
    png.resize(size);
    return png;
}

std::vector<std::uint8_t> BmpOfPixels(const std::uint8_t* pixels, int width, int height, int channels) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 takes exactly 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte information header. The vector starts zeroed,
    // which supplies the row padding and the fields not set below, such as 0 for no compression.
    std::vector<std::uint8_t> bmp(54 + stride * height);
    // BMP fields are little-endian; shifting writes them so on any host.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bmp[26] = 1, bmp[28] = 24;
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with 3 rows, source row 0 goes
        // to file row 2.
        std::uint8_t* row = bmp.data() + 54 + stride * static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * width * channels;
        for (int x = 0; x < width; ++x, src += channels) {
            // BMP stores blue, green, red, hence the swapped ends.
            row[3 * x] = src[2];
            row[3 * x + 1] = src[1];
            row[3 * x + 2] = src[0];
        }
    }
    return bmp;
}

} // namespace ovrano
