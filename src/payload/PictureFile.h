// Reading a picture file a piece at a time through the file system that the caller passes in, and
// saying in plain words why a file gives no picture.
#pragma once

#include "platform/FileSystem.h"
#include "platform/Reason.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

namespace ovrano {

// The picture file open for reading a piece at a time: a regular file within kMaxFileBytes, links
// followed.
OpenedFile OpenPictureFile(FileSystem& fileSystem, const std::string& path);

// Why OpenPictureFile failed (ReasonTexts.h): "file not found (No such file or directory)", "a folder,
// not a file", "file above the limit of 1 GiB", ...
Reason WhyNotOpened(const OpenedFile& opened);

// A file read on behalf of a picture decoder. Its reads fail once `stop` is requested, so that a decoder
// reading band by band ends at its next read; it notes whether a read failed, so that a failure can be
// told from a damaged picture.
class GuardedFile : public ReadableFile {
public:
    GuardedFile(ReadableFile& file, std::stop_token stop) : m_file(file), m_stop(std::move(stop)) {}
    std::uint64_t Size() const override { return m_file.Size(); }
    FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

    bool Stopped() const { return m_stop.stop_requested(); }
    bool ReadFailed() const { return m_readFailed.load(std::memory_order_relaxed); }

private:
    ReadableFile& m_file;
    std::stop_token m_stop;
    // Reads may come from the band encoder's threads too.
    std::atomic<bool> m_readFailed{false};
};

// Why a picture that could be opened gave no JPEG, told from its first bytes: not a picture of ours
// (reasons::kNotAPicture, with what the file is instead: text, a PDF document, an empty file, ...; see
// DescribeNonPicture in image/Sniff.h), over the limits (naming the limit), or damaged ("damaged or
// incomplete WebP picture"). For a file in which a read failed, that failure.
Reason WhyNoPicture(GuardedFile& file);

} // namespace ovrano
