// What a picture is, told from its first bytes without decoding it: the format by its signature, and
// the pixel size its header declares, so that a picture over a pixel limit is refused before any
// pixel memory is allocated; and, for a file that is none of them, what it is instead.
#pragma once

#include "platform/Reason.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovrano {

// Heif is a still HEIF picture in HEVC (HEIC); AVIF is not read.
enum class ImageFormat { Unknown, Jpeg, Png, Bmp, Webp, Heif, Gif, Tiff };
ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);

// "JPEG", "PNG", "BMP", "WebP", "HEIF", "GIF", "TIFF"; "picture" for Unknown.
const char* ImageFormatName(ImageFormat format);

// The file name extensions of the pictures read, in small letters without the dot ("jpg", "png",
// "webp", "heic", ...), for a file chooser's filter; the payload itself goes by content, not by name.
std::span<const char* const> PictureExtensions();

// What the first bytes of a file that is no picture read here say it is, as a text of the catalogue
// of reasons (platform/ReasonTexts.h): reasons::kFoundText, kFoundPdf, kFoundZip, kFoundSvg, ...;
// kFoundUnknown when nothing is recognised. `size` counts the bytes given (the file's or its head's).
const ReasonText& DescribeNonPicture(const std::uint8_t* data, std::size_t size);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// nullopt when the data is no picture or its header is cut short or declares no size. A HEIF's is the
// largest extent that its item properties declare (the primary image's, or its grid's), as coded:
// before the crop to the shown size that some encoders add.
std::optional<ImageSize> PeekImageSize(const std::uint8_t* data, std::size_t size);

} // namespace ovrano
