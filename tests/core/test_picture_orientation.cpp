// The orientation that a picture file asks for, read from its first bytes through the file system.
#include "core/PictureOrientation.h"
#include "payload/ExifFixtures.h"
#include "payload/PictureFixtures.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <turbojpeg.h>

namespace ovrano {

namespace {

struct OrientationCase {
    const char* name;
    Bytes file;
    int expected;
};

// Without this, GoogleTest would describe a failing case by dumping its bytes.
void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<OrientationCase> OrientationCases() {
    // Plain grey: the pixels play no part, only the tag around them does.
    const Bytes rgb(16 * 16 * 3, 128);
    const Bytes jpeg = MakeJpegFromRgb(rgb, 16, 16, TJSAMP_420);
    const Bytes png = MakePngFromRgb(rgb, 16, 16);
    // 1 means upright and is the answer wherever no tag is found. The bare TIFF carries an 8 and
    // still gives 1, and the seven-byte case stops just after the start of an Exif segment.
    return {
        {"jpegWithExif", WithSegmentAfterSoi(jpeg, ExifSegment(BuildTiff(6))), 6},
        {"pngWithExif", WithChunk(png, PngChunk("eXIf", BuildTiff(3, true))), 3},
        {"jpegWithoutExif", jpeg, 1},
        {"pngWithoutExif", png, 1},
        {"bareTiffIsNotLookedInto", BuildTiff(8), 1},
        {"shorterThanASignature", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E'}, 1},
        {"empty", Bytes{}, 1},
    };
}

class PictureOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(PictureOrientation, ComesFromTheFilesOwnTag) {
    TempDir dir;
    const auto path = dir.Path() / "picture";
    // The unnamed stream closes at the end of the statement, so the bytes are on file before the
    // read. The file name has no extension to hint at the format.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(GetParam().file.data()),
               static_cast<std::streamsize>(GetParam().file.size()));
    EXPECT_EQ(ReadPictureOrientation(DefaultFileSystem(), path.string()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, PictureOrientation, testing::ValuesIn(OrientationCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PictureOrientationMissing, AFileThatCannotBeOpenedIsUpright) {
    TempDir dir;
    EXPECT_EQ(ReadPictureOrientation(DefaultFileSystem(), (dir.Path() / "absent.jpg").string()), 1);
    // On Linux a folder can be opened for reading though its bytes cannot be read, so this differs
    // from an absent file.
    EXPECT_EQ(ReadPictureOrientation(DefaultFileSystem(), dir.Path().string()), 1) << "a folder";
}

} // namespace

} // namespace ovrano
