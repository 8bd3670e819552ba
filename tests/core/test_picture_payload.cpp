// The payload of a picture file, end to end: file to form-encoded Base64 of a fresh JPEG.
#include "core/PicturePayload.h"
#include "payload/PictureCases.h"
#include "payload/encoding/Base64.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ovrano {

namespace {

// The JPEG that a payload carries; empty when the payload is not form-encoded Base64 of anything.
Bytes JpegOfPayload(const std::string& payload) {
    // The percent escapes go first, since they stand for Base64's own + / and = signs.
    const std::string base64 = FormDecode(payload);
    const auto bytes = Base64Decode(base64);
    return bytes ? *bytes : Bytes{};
}

std::wstring Wide(const std::string& narrow) {
    // Each char becomes one wchar_t, which is right only for ASCII text.
    return {narrow.begin(), narrow.end()};
}

class PayloadOfEachVariant : public testing::TestWithParam<PictureCase> {
protected:
    TempDir m_dir;
};

TEST_P(PayloadOfEachVariant, CarriesANewJpegOfThePicture) {
    const PictureCase& c = GetParam();
    // The extension says nothing of the format, so the content has to.
    const std::string path = m_dir.Write(c.name + ".img", c.file);
    const std::string payload = GetBase64ImgA(path);
    ASSERT_FALSE(payload.empty());
    // Base64's + / and = may appear only in escaped form, as %2B, %2F and %3D, which leaves
    // letters, digits and the percent sign.
    EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
              std::string::npos);
    const Bytes jpeg = JpegOfPayload(payload);
    // Holds for JPEG input too: the picture is encoded anew, not passed through.
    EXPECT_NE(jpeg, c.file);
    const DecodedJpeg decoded = DecodeJpegBytes(jpeg);
    ASSERT_EQ(decoded.width, c.expected.width);
    ASSERT_EQ(decoded.height, c.expected.height);
    for (int q = 0; q < 4; ++q) {
        // Quadrant centres lie away from the colour edges, where JPEG blurs. The extra 10 allows
        // for the loss of the new encoding on top of the case's own tolerance.
        const auto [x, y] = c.expected.Centre(q);
        EXPECT_TRUE(Near(decoded.At(x, y), c.expected.colours[q], c.tolerance + 10)) << "quadrant " << q;
    }
    // The wide layer gives the same characters.
    EXPECT_EQ(GetBase64Img(DefaultFileSystem(), Wide(path)), Wide(payload));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PayloadOfEachVariant, testing::ValuesIn(PictureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(GetBase64Img, AlphaBecomesWhiteAndTheJpegHasNoAlpha) {
    TempDir dir;
    const Quadrants picture{64, 64, {Rgb{200, 30, 60}, Rgb{20, 180, 90}, Rgb{40, 60, 220}, Rgb{0, 0, 0}}};
    const std::string path =
        dir.Write("alpha.png", MakePng(picture, 6 /* RGBA */, 8, false, {65535, 0, 65535, 0}));
    const DecodedJpeg decoded = DecodeJpegBytes(JpegOfPayload(GetBase64ImgA(path)));
    ASSERT_EQ(decoded.width, 64);
    // In a 64 x 64 picture the quadrant centres are at 16 and 48, so this is quadrant 1 and the
    // next point quadrant 3, the two with alpha 0. Their stored green and black must not show
    // through.
    EXPECT_TRUE(Near(decoded.At(48, 16), Rgb{255, 255, 255}, 4));
    EXPECT_TRUE(Near(decoded.At(48, 48), Rgb{255, 255, 255}, 4));
    EXPECT_TRUE(Near(decoded.At(16, 16), picture.colours[0], 10));
}

TEST(GetBase64Img, NothingForWhatIsNoPictureFile) {
    TempDir dir;
    const Quadrants picture{64, 64, {}};
    const Bytes png = MakePng(picture, 2, 8, false);
    const std::string fifo = (dir.Path() / "fifo").string();
    // A plain blocking open of a FIFO waits for a writer, so code that opened it that way would
    // hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The last path holds a NUL after the name of a real picture. Taken as a C string it would end
    // there and find real.png, so an empty result shows that the path was not cut short.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty path", ""},
        {"missing file", (dir.Path() / "missing.jpg").string()},
        {"missing folder", (dir.Path() / "no" / "such.png").string()},
        {"folder", dir.Path().string()},
        {"fifo without writer", fifo},
        {"empty file", dir.Write("empty.png", {})},
        {"text file", dir.Write("notes.jpg", Bytes{'n', 'o', 't', 'e', 's'})},
        {"truncated png", dir.Write("cut.png", Bytes(png.begin(), png.begin() + png.size() / 2))},
        {"path with a NUL", dir.Write("real.png", png) + std::string(1, '\0') + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetBase64ImgA(c.path), "") << c.name;
        EXPECT_EQ(GetBase64Img(DefaultFileSystem(), Wide(c.path)), L"") << c.name;
    }
}

// Restores the process's locale when a test has changed it.
class LocaleGuard {
public:
    // A null locale only asks for the current one. The answer is copied because a later setlocale
    // call may overwrite it.
    LocaleGuard() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;
    ~LocaleGuard() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

// In an ASCII locale "é" cannot be converted and becomes "?": even with a file of that converted name
// in place, the picture is not found.
TEST(GetBase64Img, PathOutsideTheCharacterSetGivesNothing) {
    // Declared first, so the locale comes back even when an ASSERT leaves the test early.
    LocaleGuard guard;
    TempDir dir;
    const Bytes png = MakePng(Quadrants{16, 16, {}}, 2, 8, false);
    dir.Write("\xC3\xA9.png", png); // é in UTF-8
    dir.Write("?.png", png);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(GetBase64Img(DefaultFileSystem(), dir.Path().wstring() + L"/\u00E9.png"), L"");
    // The control: the same folder and picture work in this locale under an ASCII name, so the
    // failure above is due to the é.
    EXPECT_NE(GetBase64Img(DefaultFileSystem(), dir.Path().wstring() + L"/?.png"), L"");
    // Not every system has this locale; without it the last check is left out.
    if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
        EXPECT_NE(GetBase64Img(DefaultFileSystem(), dir.Path().wstring() + L"/\u00E9.png"), L"");
    }
}

} // namespace

} // namespace ovrano
