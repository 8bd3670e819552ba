#include "payload/image/Sniff.h"

#include "payload/image/ByteReader.h"
#include "payload/image/JpegSegments.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <webp/decode.h>

namespace ovrano {

namespace {

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view prefix, std::size_t at = 0) {
    return size >= at + prefix.size() && std::memcmp(data + at, prefix.data(), prefix.size()) == 0;
}

// Whether the first box, "ftyp", lists `brand` as the major brand or a compatible one.
bool HasBrand(const std::uint8_t* data, std::size_t size, std::string_view brand) {
    if (!StartsWith(data, size, "ftyp", 4)) {
        return false;
    }
    if (StartsWith(data, size, brand, 8)) {
        return true;
    }
    // Major brand, minor version, then the compatible brands up to the box's end.
    const std::size_t boxEnd = std::min<std::size_t>(BigEndian32(data), size);
    for (std::size_t at = 16; at + 4 <= boxEnd; at += 4) {
        if (StartsWith(data, size, brand, at)) {
            return true;
        }
    }
    return false;
}

// A still HEIF picture coded in HEVC (HEIC), or one of the general brand that is not AVIF: the AV1
// decoder under the HEIF library writes its complaints about a damaged file to the standard error,
// and AVIF was not asked for. A sequence alone (a video) is none.
bool IsHeif(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kHevcBrands[] = {"heic", "heix", "heim", "heis"};
    for (std::string_view brand : kHevcBrands) {
        if (HasBrand(data, size, brand)) {
            return true;
        }
    }
    return HasBrand(data, size, "mif1") && !HasBrand(data, size, "avif") && !HasBrand(data, size, "avis");
}

std::optional<ImageSize> JpegSize(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (auto segment = NextJpegSegment(bytes, 2); segment;
         segment = NextJpegSegment(bytes, segment->End())) {
        if (!segment->IsFrameHeader()) {
            continue;
        }
        // Precision, then height and width.
        if (segment->length < 7 || segment->body.size() < 5) {
            return std::nullopt;
        }
        const ImageSize result{BigEndian16(segment->body.data() + 3), BigEndian16(segment->body.data() + 1)};
        if (result.width == 0 || result.height == 0) {
            return std::nullopt;
        }
        return result;
    }
    return std::nullopt;
}

std::optional<ImageSize> PngSize(const std::uint8_t* data, std::size_t size) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return ImageSize{BigEndian32(data + 16), BigEndian32(data + 20)};
}

std::optional<ImageSize> BmpSize(const std::uint8_t* data, std::size_t size) {
    if (size < 26) {
        return std::nullopt;
    }
    if (LittleEndian32(data + 14) == 12) { // OS/2 core header with 16-bit sizes
        return ImageSize{LittleEndian16(data + 18), LittleEndian16(data + 20)};
    }
    const auto width = static_cast<std::int32_t>(LittleEndian32(data + 18));
    const auto height = static_cast<std::int32_t>(LittleEndian32(data + 22)); // negative: top-down rows
    const auto magnitude = [](std::int32_t v) {
        return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    };
    return ImageSize{magnitude(width), magnitude(height)};
}

std::optional<ImageSize> WebpSize(const std::uint8_t* data, std::size_t size) {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, size, &width, &height)) {
        return std::nullopt;
    }
    return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The logical screen, which the first frame is drawn on; a frame larger than it widens the picture.
std::optional<ImageSize> GifSize(const std::uint8_t* data, std::size_t size) {
    if (size < 10) {
        return std::nullopt;
    }
    return ImageSize{LittleEndian16(data + 6), LittleEndian16(data + 8)};
}

// ImageWidth and ImageLength in a classic TIFF's first IFD, when the IFD lies in the data given.
std::optional<ImageSize> TiffSize(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || data[2] == 0x2B || data[3] == 0x2B) { // BigTIFF keeps its IFD elsewhere
        return std::nullopt;
    }
    const bool little = data[0] == 'I';
    const auto u16 = [&](std::size_t at) {
        return little ? LittleEndian16(data + at) : BigEndian16(data + at);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? LittleEndian32(data + at) : BigEndian32(data + at);
    };
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > size) {
        return std::nullopt;
    }
    ImageSize result;
    const std::uint64_t count = u16(static_cast<std::size_t>(ifd));
    for (std::uint64_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const auto entry = static_cast<std::size_t>(ifd + 2 + 12 * i);
        const std::uint16_t tag = u16(entry);
        const std::uint16_t type = u16(entry + 2);
        if (tag != 256 && tag != 257) {
            continue;
        }
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        (tag == 256 ? result.width : result.height) = value;
    }
    if (result.width == 0 || result.height == 0) {
        return std::nullopt;
    }
    return result;
}

// An ISO base media box within [from, to): its type, its body and where the next one starts.
struct Box {
    std::string_view type;
    std::size_t body = 0;
    std::size_t end = 0;
};

std::optional<Box> BoxAt(const std::uint8_t* data, std::size_t from, std::size_t to) {
    if (to - from < 8) {
        return std::nullopt;
    }
    std::uint64_t size = BigEndian32(data + from);
    std::size_t header = 8;
    if (size == 1) { // a 64-bit size follows the type
        if (to - from < 16) {
            return std::nullopt;
        }
        size = (std::uint64_t{BigEndian32(data + from + 8)} << 32) | BigEndian32(data + from + 12);
        header = 16;
    } else if (size == 0) { // to the end
        size = to - from;
    }
    if (size < header || size > to - from) {
        return std::nullopt;
    }
    return Box{std::string_view(reinterpret_cast<const char*>(data + from + 4), 4), from + header,
               from + static_cast<std::size_t>(size)};
}

// The first box of `type` among those in [from, to).
std::optional<Box> FindBox(const std::uint8_t* data, std::size_t from, std::size_t to,
                           std::string_view type) {
    for (auto box = BoxAt(data, from, to); box; box = BoxAt(data, box->end, to)) {
        if (box->type == type) {
            return box;
        }
    }
    return std::nullopt;
}

// The largest image spatial extent ("ispe") of the item properties in the meta box: the size of the
// primary image, or of the grid that its tiles make. The meta box comes before the coded data.
std::optional<ImageSize> HeifSize(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kFullBoxHeader = 4; // version and flags
    const auto meta = FindBox(data, 0, size, "meta");
    if (!meta || meta->end - meta->body < kFullBoxHeader) {
        return std::nullopt;
    }
    const auto iprp = FindBox(data, meta->body + kFullBoxHeader, meta->end, "iprp");
    const auto ipco = iprp ? FindBox(data, iprp->body, iprp->end, "ipco") : std::nullopt;
    if (!ipco) {
        return std::nullopt;
    }
    std::optional<ImageSize> largest;
    for (auto box = BoxAt(data, ipco->body, ipco->end); box; box = BoxAt(data, box->end, ipco->end)) {
        if (box->type != "ispe" || box->end - box->body < kFullBoxHeader + 8) {
            continue;
        }
        const ImageSize extent{BigEndian32(data + box->body + 4), BigEndian32(data + box->body + 8)};
        if (!largest ||
            std::uint64_t{extent.width} * extent.height > std::uint64_t{largest->width} * largest->height) {
            largest = extent;
        }
    }
    return largest;
}

// Text when it is valid UTF-8 without control characters other than white space.
bool LooksLikeText(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t c = data[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
                return false;
            }
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (length == 0) {
            return false;
        }
        if (i + length > size) {
            return true; // a character cut by the end of the head
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n")) {
        return ImageFormat::Png;
    }
    if (StartsWith(data, size, "BM")) {
        return ImageFormat::Bmp;
    }
    if (StartsWith(data, size, "RIFF") && StartsWith(data, size, "WEBP", 8)) {
        return ImageFormat::Webp;
    }
    if (StartsWith(data, size, "GIF87a") || StartsWith(data, size, "GIF89a")) {
        return ImageFormat::Gif;
    }
    if (StartsWith(data, size, std::string_view("II*\0", 4)) ||
        StartsWith(data, size, std::string_view("MM\0*", 4)) ||
        StartsWith(data, size, std::string_view("II+\0", 4)) ||
        StartsWith(data, size, std::string_view("MM\0+", 4))) {
        return ImageFormat::Tiff;
    }
    if (IsHeif(data, size)) {
        return ImageFormat::Heif;
    }
    return ImageFormat::Unknown;
}

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Bmp:
        return "BMP";
    case ImageFormat::Webp:
        return "WebP";
    case ImageFormat::Heif:
        return "HEIF";
    case ImageFormat::Gif:
        return "GIF";
    case ImageFormat::Tiff:
        return "TIFF";
    case ImageFormat::Unknown:
        break;
    }
    return "picture";
}

std::span<const char* const> PictureExtensions() {
    static constexpr const char* kExtensions[] = {"jpg",  "jpeg", "jpe",  "jfif", "png", "bmp", "dib",
                                                  "webp", "heic", "heif", "hif",  "gif", "tif", "tiff"};
    return kExtensions;
}

const ReasonText& DescribeNonPicture(const std::uint8_t* data, std::size_t size) {
    using namespace reasons;
    struct Signature {
        std::string_view bytes;
        std::size_t at;
        const ReasonText& what;
    };
    static const Signature kSignatures[] = {
        {"%PDF-", 0, kFoundPdf},
        {"PK\x03\x04", 0, kFoundZip},
        {"\x1F\x8B", 0, kFoundGzip},
        {"\x7F"
         "ELF",
         0, kFoundProgram},
        {"8BPS", 0, kFoundPhotoshop},
        {std::string_view("\0\0\0\x0CjP  ", 8), 0, kFoundJpeg2000},
        {std::string_view("\0\0\x01\0", 4), 0, kFoundIcon},
        {"ftypavif", 4, kFoundAvif},
        {"ftypavis", 4, kFoundAvif},
        {"ftyp", 4, kFoundVideo},
        {"RIFF", 0, kFoundRiff},
        {"ID3", 0, kFoundMp3},
    };
    for (const Signature& s : kSignatures) {
        if (StartsWith(data, size, s.bytes, s.at)) {
            return s.what;
        }
    }
    std::size_t start = 0;
    if (StartsWith(data, size, "\xEF\xBB\xBF")) {
        start = 3;
    }
    if (size > start && LooksLikeText(data + start, size - start)) {
        const std::string_view text(reinterpret_cast<const char*>(data + start),
                                    std::min<std::size_t>(size - start, 4096));
        if (text.find("<svg") != std::string_view::npos) {
            return kFoundSvg;
        }
        if (text.find("<html") != std::string_view::npos ||
            text.find("<!DOCTYPE html") != std::string_view::npos ||
            text.find("<!doctype html") != std::string_view::npos) {
            return kFoundHtml;
        }
        return kFoundText;
    }
    return kFoundUnknown;
}

std::optional<ImageSize> PeekImageSize(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return JpegSize(data, size);
    case ImageFormat::Png:
        return PngSize(data, size);
    case ImageFormat::Bmp:
        return BmpSize(data, size);
    case ImageFormat::Webp:
        return WebpSize(data, size);
    case ImageFormat::Gif:
        return GifSize(data, size);
    case ImageFormat::Tiff:
        return TiffSize(data, size);
    case ImageFormat::Heif:
        return HeifSize(data, size);
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace ovrano
