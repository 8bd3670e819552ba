#include "payload/PictureFile.h"

#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace ovrano {

namespace {

// The system's own words for an error number, untranslated.
std::string SystemError(int error) {
    const char* text = strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

} // namespace

OpenedFile OpenPictureFile(FileSystem& fileSystem, const std::string& path) {
    return fileSystem.OpenForReading(path, kMaxFileBytes, AtLink::kFollow);
}

std::string WhyNotOpened(const OpenedFile& opened) {
    switch (opened.status) {
    case FsStatus::kNotFound:
        return "file not found (" + SystemError(opened.error ? opened.error : ENOENT) + ")";
    case FsStatus::kTooLarge:
        return "file above the limit of " + std::to_string(kMaxFileBytes >> 30) + " GiB";
    case FsStatus::kOk:
        return {};
    case FsStatus::kAccessDenied:
    case FsStatus::kExists:
    case FsStatus::kFailed:
        break;
    }
    if (opened.error == EISDIR) {
        return "a folder, not a file";
    }
    if (opened.error == 0) {
        return opened.status == FsStatus::kAccessDenied ? "file not readable (" + SystemError(EACCES) + ")"
                                                        : "not a regular file";
    }
    return "file not readable (" + SystemError(opened.error) + ")";
}

FsStatus GuardedFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (m_stop.stop_requested()) {
        return FsStatus::kFailed;
    }
    const FsStatus status = m_file.ReadAt(offset, out);
    // A read past the end that the file had when it was opened is the decoder's, of a picture cut short.
    const bool withinFile = offset <= m_file.Size() && out.size() <= m_file.Size() - offset;
    if (status != FsStatus::kOk && withinFile) {
        m_readFailed.store(true, std::memory_order_relaxed);
    }
    return status;
}

std::string WhyNoPicture(GuardedFile& file) {
    if (file.Stopped()) {
        return "stopped";
    }
    if (file.ReadFailed()) {
        return "the file could not be read to its end (it shrank while it was read, or a read failed)";
    }
    if (file.Size() == 0) {
        return std::string(kNotAPicture) + "an empty file";
    }
    // 64 KiB holds the size of every JPEG whose metadata before the frame header is not larger.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 64 * 1024)));
    if (file.ReadAt(0, head) != FsStatus::kOk) {
        return "the file could not be read";
    }
    const ImageFormat format = SniffImageFormat(head.data(), head.size());
    if (format == ImageFormat::Unknown) {
        return std::string(kNotAPicture) + DescribeNonPicture(head.data(), head.size());
    }
    if (const std::optional<ImageSize> size = PeekImageSize(head.data(), head.size())) {
        const std::string pixels = std::to_string(size->width) + " x " + std::to_string(size->height) + " px";
        if (size->width > kMaxImageSide || size->height > kMaxImageSide) {
            return pixels + ", above the limit of " + std::to_string(kMaxImageSide) + " px a side";
        }
        if (std::uint64_t{size->width} * size->height > kMaxImagePixels) {
            return pixels + ", above the limit of " + std::to_string(kMaxImagePixels / 1'000'000) +
                   " million pixels";
        }
    }
    return std::string("damaged or incomplete ") + ImageFormatName(format) + " picture";
}

} // namespace ovrano
