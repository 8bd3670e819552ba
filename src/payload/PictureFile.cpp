/*
 * Opens picture files, guards their reads and turns a failure into a reason in words. GuardedFile
 * sits between decoder and file and notes failed reads in a flag; after a decode that gave
 * nothing, WhyNoPicture checks the stop state and that flag first, and looks at the file's bytes
 * only if neither explains it. WhyNotOpened covers the earlier case, where there is no file to
 * read.
 */
#include "payload/PictureFile.h"

#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace ovrano {

namespace {

// The system's own words for an error number, untranslated.
Reason SystemError(int error) {
    const char* text = strerrordesc_np(error);
    return Plain(text ? text : "error " + std::to_string(error));
}

Reason Number(std::uint64_t value) {
    return Plain(std::to_string(value));
}

} // namespace

OpenedFile OpenPictureFile(FileSystem& fileSystem, const std::string& path) {
    return fileSystem.OpenForReading(path, kMaxFileBytes, AtLink::kFollow);
}

Reason WhyNotOpened(const OpenedFile& opened) {
    using namespace reasons;
    switch (opened.status) {
    case FsStatus::kNotFound:
        // ENOENT stands in when the status came without an error number.
        return Because(kFileNotFound, {SystemError(opened.error ? opened.error : ENOENT)});
    case FsStatus::kTooLarge:
        // Shifting by 30 turns bytes into whole GiB.
        return Because(kFileTooLarge, {Number(kMaxFileBytes >> 30)});
    case FsStatus::kOk:
        return {};
    case FsStatus::kAccessDenied:
    case FsStatus::kExists:
    case FsStatus::kNoSpace:
    case FsStatus::kFailed:
        break;
    }
    if (opened.error == EISDIR) {
        return Because(kFolder);
    }
    // Without an error number only the status is left to tell: access denied borrows the text of
    // EACCES, the rest count as not regular.
    if (opened.error == 0) {
        return opened.status == FsStatus::kAccessDenied ? Because(kNotReadable, {SystemError(EACCES)})
                                                        : Because(kNotRegular);
    }
    return Because(kNotReadable, {SystemError(opened.error)});
}

FsStatus GuardedFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // A stop fails the read without setting m_readFailed, so the two causes stay apart.
    if (m_stop.stop_requested()) {
        return FsStatus::kFailed;
    }
    const FsStatus status = m_file.ReadAt(offset, out);
    // A read past the end that the file had when it was opened is the decoder's, of a picture cut short.
    const bool withinFile = offset <= m_file.Size() && out.size() <= m_file.Size() - offset;
    // For a 100-byte file, 20 bytes at offset 90 exceed the 10 left, so a failure there leaves the
    // flag alone.
    if (status != FsStatus::kOk && withinFile) {
        m_readFailed.store(true, std::memory_order_relaxed);
    }
    return status;
}

Reason WhyNoPicture(GuardedFile& file) {
    using namespace reasons;
    // Stop comes first because further reads fail once it is requested.
    if (file.Stopped()) {
        return Because(kStopped);
    }
    if (file.ReadFailed()) {
        return Because(kReadCutShort);
    }
    if (file.Size() == 0) {
        return Because(kNotAPicture, {Because(kFoundEmptyFile)});
    }
    // 64 KiB holds the size of every JPEG whose metadata before the frame header is not larger.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 64 * 1024)));
    if (file.ReadAt(0, head) != FsStatus::kOk) {
        return Because(kReadFailed);
    }
    const ImageFormat format = SniffImageFormat(head.data(), head.size());
    if (format == ImageFormat::Unknown) {
        return Because(kNotAPicture, {Because(DescribeNonPicture(head.data(), head.size()))});
    }
    if (const std::optional<ImageSize> size = PeekImageSize(head.data(), head.size())) {
        if (size->width > kMaxImageSide || size->height > kMaxImageSide) {
            return Because(kSideTooLong, {Number(size->width), Number(size->height), Number(kMaxImageSide)});
        }
        // Widened to 64 bits before multiplying.
        if (std::uint64_t{size->width} * size->height > kMaxImagePixels) {
            return Because(kTooManyPixels,
                           {Number(size->width), Number(size->height), Number(kMaxImagePixels / 1'000'000)});
        }
    }
    return Because(kDamaged, {Plain(ImageFormatName(format))});
}

} // namespace ovrano
