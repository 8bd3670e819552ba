#include "core/PictureOrientation.h"

#include "payload/image/ExifOrientation.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace ovrano {
namespace {

// The Exif segment stands before the first scan, normally first of all; a megabyte leaves room for the
// thumbnails and colour profiles that some cameras put in front of it.
constexpr std::uint64_t kJpegHeadBytes = 1024 * 1024;

} // namespace

int ReadPictureOrientation(FileSystem& fileSystem, const std::string& path) {
    OpenedFile opened =
        fileSystem.OpenForReading(path, std::numeric_limits<std::size_t>::max(), AtLink::kFollow);
    if (opened.status != FsStatus::kOk) {
        return 1;
    }
    ReadableFile& file = *opened.file;
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(file.Size(), kJpegHeadBytes));
    if (head.size() < 8 || file.ReadAt(0, head) != FsStatus::kOk) {
        return 1;
    }
    if (head[0] == 0xFF && head[1] == 0xD8) {
        return static_cast<int>(ReadJpegOrientation(head.data(), head.size()));
    }
    static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::equal(std::begin(kPngSignature), std::end(kPngSignature), head.begin())) {
        return static_cast<int>(ReadPngOrientation(file));
    }
    return 1;
}

} // namespace ovrano
