/*
 * Turns a picture into JPEG bytes in up to two stages: JPEG, PNG and BMP go to a streamed encoder
 * first, and whatever that declines, like the other known formats, is decoded whole. Both public
 * overloads meet in one routine, which differs for them only in where the bytes come from. Failure
 * is reported as empty bytes at each step.
 */
#include "payload/image/Encode.h"

#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"

#include <algorithm>
#include <memory>
#include <new>

namespace ovrano {

namespace {

JpegBytes EncodeOriented(const std::optional<OrientedImage>& decoded) {
    return decoded ? EncodeRgbAsJpeg(decoded->image, decoded->orientation) : JpegBytes{};
}

// The picture decoded whole: for what the streamed encoders do not take.
JpegBytes EncodeWhole(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Webp:
        return EncodeOriented(DecodeWebp(data, size));
    case ImageFormat::Heif:
        return EncodeHeifAsJpeg(data, size);
    case ImageFormat::Gif:
        return EncodeOriented(DecodeGif(data, size));
    case ImageFormat::Tiff:
        return EncodeOriented(DecodeTiff(data, size));
    case ImageFormat::Jpeg:
        return TranscodeJpeg(data, size, ReadJpegOrientation(data, size));
    case ImageFormat::Png:
        // DecodePng gives the pixels as stored, so the orientation is read from the same bytes
        // separately.
        if (const auto image = DecodePng(data, size)) {
            return EncodeRgbAsJpeg(*image, ReadPngOrientation(data, size));
        }
        return {};
    default:
        break;
    }
    // BMP arrives here and is encoded as upright.
    const auto image = DecodeImage(data, size);
    return image ? EncodeRgbAsJpeg(*image) : JpegBytes{};
}

// Gives all `count` bytes or null: a failed read and a failed allocation look the same to the
// caller.
std::unique_ptr<std::uint8_t[]> ReadBytes(ReadableFile& file, std::uint64_t offset, std::size_t count) {
    try {
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(count);
        if (file.ReadAt(offset, {bytes.get(), count}) == FsStatus::kOk) {
            return bytes;
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

// `whole` is the file's content when it is in memory already, else null.
JpegBytes Encode(ReadableFile& file, const std::uint8_t* whole) {
    const std::uint64_t size = file.Size();
    // Checked before the size is narrowed to size_t or used for an allocation.
    if (size == 0 || size > kMaxFileBytes) {
        return {};
    }
    // A 10 KiB file gives a head of 10240 bytes, a 200 KiB file one of 65536.
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kStreamHeadBytes));
    std::unique_ptr<std::uint8_t[]> headCopy;
    if (!whole) {
        headCopy = ReadBytes(file, 0, headSize);
        if (!headCopy) {
            return {};
        }
    }
    const std::span<const std::uint8_t> head(whole ? whole : headCopy.get(), headSize);
    std::optional<JpegBytes> streamed;
    switch (SniffImageFormat(head.data(), head.size())) {
    case ImageFormat::Jpeg:
        streamed = StreamJpegAsJpeg(file);
        break;
    case ImageFormat::Png:
        streamed = StreamPngAsJpeg(file, head);
        break;
    case ImageFormat::Bmp:
        streamed = StreamBmpAsJpeg(file, head);
        break;
    case ImageFormat::Webp:
    case ImageFormat::Heif:
    case ImageFormat::Gif:
    case ImageFormat::Tiff:
        break; // decoded whole
    case ImageFormat::Unknown:
        return {};
    }
    // nullopt means declined and falls through to the whole decode; empty bytes mean failure and
    // are returned here, with no second try.
    if (streamed) {
        return std::move(*streamed);
    }
    if (whole) {
        return EncodeWhole(whole, static_cast<std::size_t>(size));
    }
    // Frees the head before the full buffer is allocated; `head` dangles from here on and must not
    // be used.
    headCopy.reset();
    const auto bytes = ReadBytes(file, 0, static_cast<std::size_t>(size));
    return bytes ? EncodeWhole(bytes.get(), static_cast<std::size_t>(size)) : JpegBytes{};
}

} // namespace

JpegBytes EncodePictureAsJpeg(ReadableFile& file) {
    return Encode(file, nullptr);
}

JpegBytes EncodePictureAsJpeg(const std::uint8_t* data, std::size_t size) {
    MemoryFile file({data, size});
    // Passing `data` as well spares the whole decode a second copy of the file.
    return Encode(file, data);
}

} // namespace ovrano
