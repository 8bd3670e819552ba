// The real engine on the face-api sample photos (group photos of several women). Skips where the
// set-up has not fetched them.
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "faced/service/FaceService.h"
#include "faced/store/MemoryFaceStore.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Decode.h"
#include "platform/JsonPtr.h"
#include "support/PictureBytes.h"
#include "support/TestPictures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlib/image_transforms.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <random>
#include <thread>
#include <utility>

namespace ovrano::faced {

namespace {

// An engine whose detections no processor-time bound stops: what the tests find must not depend on the
// machine's speed (a sanitized build runs ten times slower). The bound has a test of its own.
std::unique_ptr<FaceEngine> UnboundedEngine(std::shared_ptr<const FaceModels> models) {
    return MakeDlibFaceEngine(std::move(models), kSmallFaceBudget, std::chrono::milliseconds::zero());
}

using namespace std::chrono_literals;

const std::string kModelDir = OVRANO_MODEL_DIR;

RgbImage Crop(const RgbImage& image, int left, int top, int width, int height) {
    RgbImage crop;
    crop.width = width;
    crop.height = height;
    crop.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* from = &image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 3];
        std::copy(from, from + width * 3, &crop.pixels[static_cast<std::size_t>(y) * width * 3]);
    }
    return crop;
}

// Box-filtered shrink by a whole factor.
RgbImage Shrink(const RgbImage& image, int factor) {
    RgbImage small;
    small.width = image.width / factor;
    small.height = image.height / factor;
    small.pixels.resize(static_cast<std::size_t>(small.width) * small.height * 3);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += image.pixels[(static_cast<std::size_t>(y * factor + dy) * image.width +
                                             x * factor + dx) *
                                                3 +
                                            c];
                small.pixels[(static_cast<std::size_t>(y) * small.width + x) * 3 + c] =
                    static_cast<std::uint8_t>(sum / (factor * factor));
            }
    return small;
}

// Turned clockwise by whole quarter turns.
RgbImage TurnClockwise(const RgbImage& image, int quarters) {
    RgbImage turned;
    turned.width = quarters % 2 ? image.height : image.width;
    turned.height = quarters % 2 ? image.width : image.height;
    turned.pixels.resize(image.pixels.size());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int tx = quarters == 1   ? image.height - 1 - y
                           : quarters == 2 ? image.width - 1 - x
                           : quarters == 3 ? y
                                           : x;
            const int ty = quarters == 1   ? x
                           : quarters == 2 ? image.height - 1 - y
                           : quarters == 3 ? image.width - 1 - x
                                           : y;
            std::copy_n(&image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3], 3,
                        &turned.pixels[(static_cast<std::size_t>(ty) * turned.width + tx) * 3]);
        }
    }
    return turned;
}

// Resized by any factor, bilinear.
RgbImage Resize(const RgbImage& image, double factor) {
    RgbImage out;
    out.width = static_cast<int>(std::lround(image.width * factor));
    out.height = static_cast<int>(std::lround(image.height * factor));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, image.width - 1.0);
            const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, image.height - 1.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return image.pixels[(static_cast<std::size_t>(py) * image.width + px) * 3 + c];
                };
                const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// Gaussian blur with this sigma, in pixels.
RgbImage Blur(const RgbImage& image, double sigma) {
    dlib::matrix<dlib::rgb_pixel> in(image.height, image.width);
    std::memcpy(&in(0, 0), image.pixels.data(), image.pixels.size());
    dlib::matrix<dlib::rgb_pixel> out;
    dlib::gaussian_blur(in, out, sigma, 1 + 2 * static_cast<int>(4 * sigma));
    RgbImage blurred = image;
    std::memcpy(blurred.pixels.data(), &out(0, 0), blurred.pixels.size());
    return blurred;
}

// A box that another detector found on a face that HOG found sharp: on the face, the size of HOG's.
void ExpectOnTheFace(const FaceBox& box, const FaceBox& sharpBox) {
    EXPECT_NEAR(box.left + box.width / 2, sharpBox.left + sharpBox.width / 2, sharpBox.width / 4);
    EXPECT_NEAR(box.top + box.height / 2, sharpBox.top + sharpBox.height / 2, sharpBox.height / 4);
    EXPECT_NEAR(box.width, sharpBox.width, sharpBox.width / 5);
}

class DlibEngine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The default landmarks come with the other face-api files: no dlib model is needed.
        if (!std::filesystem::exists(kModelDir + "/model/face_recognition_model.bin") ||
            !std::filesystem::exists(LandmarkWeightFiles(kModelDir).weightsPath) ||
            !std::filesystem::exists(kModelDir + "/demo/sample6.jpg")) {
            return;
        }
        auto models = FaceModels::Load(DefaultFileSystem(), LandmarkWeightFiles(kModelDir),
                                       FaceApiWeightFiles(kModelDir), SsdWeightFiles(kModelDir));
        ASSERT_TRUE(models) << models.Error();
        s_models = *models;
    }
    static void TearDownTestSuite() { s_models.reset(); }

    void SetUp() override {
        if (!s_models) {
            GTEST_SKIP() << "no face-api files in " << kModelDir;
        }
        m_engine = UnboundedEngine(s_models);
    }

    static RgbImage Sample(int n) {
        const auto bytes = ReadFileBytes(kModelDir + "/demo/sample" + std::to_string(n) + ".jpg");
        const auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
        return image.value_or(RgbImage{});
    }

    // The demo pictures of scripts/demo-pictures.sh.
    static RgbImage SameA() { return Crop(Sample(1), 1253, 36, 600, 700); }
    static RgbImage SameB() { return Crop(Sample(3), 847, 57, 600, 700); }
    static RgbImage Other() { return Crop(Sample(6), 77, 322, 600, 700); }

    FaceDescriptor LargestFace(const RgbImage& image) {
        const auto faces = m_engine->FindFaces(image);
        EXPECT_FALSE(faces.empty());
        return faces.empty() ? FaceDescriptor{} : m_engine->Describe(image, faces.front());
    }

    static inline std::shared_ptr<const FaceModels> s_models;
    std::unique_ptr<FaceEngine> m_engine;
};

TEST_F(DlibEngine, FindsTheFacesOfTheGroupPhotosInTheirOrder) {
    for (int n = 1; n <= 6; ++n) {
        const RgbImage image = Sample(n);
        ASSERT_GT(image.width, 0) << "sample" << n;
        const auto faces = m_engine->FindFaces(image);
        EXPECT_GE(faces.size(), 1u) << "sample" << n;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const FaceBox& box = faces[i].box;
            EXPECT_GT(box.width, 100) << "sample" << n << " face " << i; // in full-size pixels
            EXPECT_LT(box.left, image.width);
            EXPECT_LT(box.top, image.height);
            EXPECT_EQ(faces[i].orientation, 0);
            EXPECT_GT(faces[i].size, box.width / 5.0);
            if (i > 0) {
                EXPECT_FALSE(FaceBefore(faces[i], faces[i - 1], image.width, image.height))
                    << "sample" << n << " face " << i;
            }
        }
    }
    EXPECT_EQ(m_engine->FindFaces(Sample(1)).size(), 3u);
}

TEST_F(DlibEngine, FindsATurnedFaceAtTheTurnThatMakesItUpright) {
    const RgbImage other = Other();
    const auto uprightFaces = m_engine->FindFaces(other);
    ASSERT_EQ(uprightFaces.size(), 1u);
    const FaceBox uprightBox = uprightFaces.front().box;
    const FaceDescriptor upright = m_engine->Describe(other, uprightFaces.front());
    struct Case {
        int quarters;    // how the picture is turned
        int orientation; // the turn that makes it upright again
    };
    for (const Case c : {Case{1, 270}, Case{2, 180}, Case{3, 90}}) {
        SCOPED_TRACE("picture turned by " + std::to_string(90 * c.quarters));
        const RgbImage turned = TurnClockwise(other, c.quarters);
        const auto faces = m_engine->FindFaces(turned);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces.front().orientation, c.orientation);
        // The box lies on the face in the picture as sent: turned back, it covers the upright box.
        const FaceBox box = faces.front().box;
        const long centreX = box.left + box.width / 2;
        const long centreY = box.top + box.height / 2;
        const long backX = c.quarters == 1   ? centreY
                           : c.quarters == 2 ? turned.width - centreX
                                             : turned.height - centreY;
        const long backY = c.quarters == 1   ? turned.width - centreX
                           : c.quarters == 2 ? turned.height - centreY
                                             : centreX;
        EXPECT_NEAR(backX, uprightBox.left + uprightBox.width / 2, uprightBox.width / 8);
        EXPECT_NEAR(backY, uprightBox.top + uprightBox.height / 2, uprightBox.height / 8);
        EXPECT_NEAR(box.width, uprightBox.width, uprightBox.width / 5);
        EXPECT_LT(DescriptorDistance(m_engine->Describe(turned, faces.front()), upright), 0.15);
    }
}

TEST_F(DlibEngine, TellsTwoTurnedPeopleApart) {
    // SameA's face is tilted far enough that the detector also finds it a quarter turn off; whichever
    // turn finds it, it stays the woman of SameB and is not the woman of Other.
    const FaceDescriptor b = LargestFace(SameB());
    for (int quarters = 1; quarters < 4; ++quarters) {
        SCOPED_TRACE("pictures turned by " + std::to_string(90 * quarters));
        const FaceDescriptor a = LargestFace(TurnClockwise(SameA(), quarters));
        const FaceDescriptor other = LargestFace(TurnClockwise(Other(), quarters));
        EXPECT_LT(DescriptorDistance(a, b), kMatchDistance);
        EXPECT_LT(DescriptorDistance(a, LargestFace(TurnClockwise(SameB(), quarters))), kMatchDistance);
        EXPECT_GT(DescriptorDistance(a, other), kMatchDistance);
        EXPECT_GT(DescriptorDistance(b, other), kMatchDistance);
    }
}

TEST_F(DlibEngine, FaceSizeFollowsThePictureScaleWithoutSteps) {
    const RgbImage portrait = Other();
    const auto base = m_engine->FindFaces(portrait);
    ASSERT_EQ(base.size(), 1u);
    double previous = base.front().size;
    for (const double scale : {0.98, 0.96, 0.94, 0.92, 0.9}) {
        const auto faces = m_engine->FindFaces(Resize(portrait, scale));
        ASSERT_EQ(faces.size(), 1u) << scale;
        // The landmark network's fit moves by about 1% from one box to the next: less than a step of 2%.
        EXPECT_LT(faces.front().size, previous * 1.01) << scale;
        EXPECT_NEAR(faces.front().size / base.front().size, scale, 0.03) << scale;
        previous = faces.front().size;
    }
}

TEST_F(DlibEngine, TellsTheSameWomanFromAnother) {
    const FaceDescriptor a = LargestFace(SameA());
    const FaceDescriptor b = LargestFace(SameB());
    const FaceDescriptor other = LargestFace(Other());
    EXPECT_LT(DescriptorDistance(a, b), kMatchDistance);
    EXPECT_GT(DescriptorDistance(a, other), kMatchDistance);
    EXPECT_GT(DescriptorDistance(b, other), kMatchDistance);
}

TEST_F(DlibEngine, DlibLandmarkModelStaysAnOption) {
    // Either landmark source that cannot be read fails the load, naming its file.
    WeightFiles wrongDigest = LandmarkWeightFiles(kModelDir);
    wrongDigest.weightsSha256.replace(0, 4, "0000");
    for (const LandmarkSource& source :
         {LandmarkSource(wrongDigest), LandmarkSource(kModelDir + "/model/absent.dat")}) {
        const auto failed =
            FaceModels::Load(DefaultFileSystem(), source, FaceApiWeightFiles(kModelDir), std::nullopt);
        ASSERT_FALSE(failed);
        const std::string named =
            source.index() == 0 ? wrongDigest.weightsPath : kModelDir + "/model/absent.dat";
        EXPECT_NE(failed.Error().find(named), std::string::npos) << failed.Error();
    }
    if (!std::filesystem::exists(kDlibLandmarksPath)) {
        GTEST_SKIP() << "no dlib landmark model at " << kDlibLandmarksPath;
    }
    const auto models = FaceModels::Load(DefaultFileSystem(), std::string(kDlibLandmarksPath),
                                         FaceApiWeightFiles(kModelDir), SsdWeightFiles(kModelDir));
    ASSERT_TRUE(models) << models.Error();
    const auto engine = UnboundedEngine(*models);
    const auto describe = [&engine](const RgbImage& image) {
        const auto faces = engine->FindFaces(image);
        return faces.empty() ? FaceDescriptor{} : engine->Describe(image, faces.front());
    };
    const FaceDescriptor a = describe(SameA());
    EXPECT_LT(DescriptorDistance(a, describe(SameB())), kMatchDistance);
    EXPECT_GT(DescriptorDistance(a, describe(Other())), kMatchDistance);
    // Both models align the face alike: its descriptor hardly moves.
    EXPECT_LT(DescriptorDistance(a, LargestFace(SameA())), 0.15);
}

TEST_F(DlibEngine, DescriptorDoesNotDependOnWhereTheFaceIsCut) {
    // The same face in two different crops of one photo.
    const RgbImage photo = Sample(1);
    const FaceDescriptor wide = LargestFace(Crop(photo, 1253, 36, 600, 700));
    const FaceDescriptor narrow = LargestFace(Crop(photo, 1380, 150, 350, 380));
    EXPECT_LT(DescriptorDistance(wide, narrow), 0.15);
}

TEST_F(DlibEngine, FindsAFaceThatFillsThePicture) {
    // The woman on the left of sample4, cut to the inner part of her face box: without a margin
    // around the face the detector's window finds nothing, at either scale, until a border is added.
    const RgbImage photo = Sample(4);
    const auto faces = m_engine->FindFaces(photo);
    const auto left = std::find_if(faces.begin(), faces.end(), [](const DetectedFace& f) {
        return f.box.left > 600 && f.box.left < 700;
    });
    ASSERT_NE(left, faces.end());
    const FaceBox box = left->box;
    const RgbImage tight =
        Crop(photo, static_cast<int>(box.left + box.width / 10), static_cast<int>(box.top + box.height / 10),
             static_cast<int>(box.width * 8 / 10), static_cast<int>(box.height * 8 / 10));
    const auto found = m_engine->FindFaces(tight);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(DescriptorDistance(m_engine->Describe(photo, *left), m_engine->Describe(tight, found.front())),
              kMatchDistance);
}

TEST_F(DlibEngine, FindsTheFaceOfASmallPortrait) {
    const RgbImage portrait = Shrink(SameA(), 5); // 120 x 140, the face about 40 px wide
    EXPECT_EQ(m_engine->FindFaces(portrait).size(), 1u);
}

TEST_F(DlibEngine, FindsAFaceInLowLightThatOnlyTheBlazeFaceDetectorFinds) {
    const RgbImage sharp = Other();
    const auto sharpFaces = m_engine->FindFaces(sharp);
    ASSERT_EQ(sharpFaces.size(), 1u);
    const FaceBox sharpBox = sharpFaces.front().box;
    // A sixteenth of the light, with sensor noise of 2 grey levels.
    RgbImage dark = sharp;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 2);
    for (std::uint8_t& value : dark.pixels) {
        value = static_cast<std::uint8_t>(std::clamp(std::lround(value / 16.0 + noise(random)), 0L, 255L));
    }
    // HOG and SSD find nothing there; the models load without the BlazeFace files and say why.
    EXPECT_TRUE(m_engine->FindFaces(dark).empty());
    EXPECT_NE(s_models->BlazeFaceUnavailable(), "");
    const std::string humanModels = OVRANO_HUMAN_MODELS_DIR;
    if (!std::filesystem::exists(humanModels + "/blazeface.bin")) {
        GTEST_SKIP() << "no BlazeFace model in " << humanModels;
    }
    const auto models =
        FaceModels::Load(DefaultFileSystem(), LandmarkWeightFiles(kModelDir), FaceApiWeightFiles(kModelDir),
                         SsdWeightFiles(kModelDir), BlazeFaceWeightFiles(humanModels));
    ASSERT_TRUE(models) << models.Error();
    ASSERT_EQ((*models)->BlazeFaceUnavailable(), "");

    const auto engine = UnboundedEngine(*models);
    const auto faces = engine->FindFaces(dark);
    ASSERT_EQ(faces.size(), 1u);
    const FaceBox box = faces.front().box;
    EXPECT_EQ(faces.front().orientation, 0);
    // On the face, in a box the size of HOG's, that the landmarks fit.
    ExpectOnTheFace(box, sharpBox);
    EXPECT_NEAR(faces.front().size, sharpFaces.front().size, sharpFaces.front().size / 5);
    // The sharp picture is still found by HOG first, as before.
    const auto again = engine->FindFaces(sharp);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().box.left, sharpBox.left);
    EXPECT_EQ(again.front().score, sharpFaces.front().score);
}

TEST_F(DlibEngine, FindsABlurredFaceThatHogMissesWithTheSecondDetector) {
    const RgbImage sharp = Other();
    const auto sharpFaces = m_engine->FindFaces(sharp);
    ASSERT_EQ(sharpFaces.size(), 1u);
    const FaceBox sharpBox = sharpFaces.front().box;
    const RgbImage blurred = Blur(sharp, 0.07 * sharpBox.width);

    // Without the SSD weights the models still load, and HOG alone finds nothing at any turn.
    WeightFiles missing = SsdWeightFiles(kModelDir);
    missing.weightsPath += ".absent";
    const auto hogOnly = FaceModels::Load(DefaultFileSystem(), LandmarkWeightFiles(kModelDir),
                                          FaceApiWeightFiles(kModelDir), missing);
    ASSERT_TRUE(hogOnly) << hogOnly.Error();
    EXPECT_NE((*hogOnly)->SsdUnavailable().find(".absent"), std::string::npos)
        << (*hogOnly)->SsdUnavailable();
    EXPECT_TRUE(UnboundedEngine(*hogOnly)->FindFaces(blurred).empty());
    if (!s_models->SsdUnavailable().empty()) {
        GTEST_SKIP() << s_models->SsdUnavailable();
    }

    const auto faces = m_engine->FindFaces(blurred);
    ASSERT_EQ(faces.size(), 1u);
    const FaceBox box = faces.front().box;
    EXPECT_EQ(faces.front().orientation, 0);
    ExpectOnTheFace(box, sharpBox);

    // Blurred this far, the landmark network's fit is off (the face measures about 60% of its size) and
    // the descriptor with it; dlib's model still fits it. With that model the descriptor drifts from
    // the sharp one's, but stays nearer to it than another woman's.
    if (!std::filesystem::exists(kDlibLandmarksPath)) {
        GTEST_SKIP() << "no dlib landmark model at " << kDlibLandmarksPath;
    }
    const auto dlibModels = FaceModels::Load(DefaultFileSystem(), std::string(kDlibLandmarksPath),
                                             FaceApiWeightFiles(kModelDir), SsdWeightFiles(kModelDir));
    ASSERT_TRUE(dlibModels) << dlibModels.Error();
    const auto engine = UnboundedEngine(*dlibModels);
    const auto dlibSharp = engine->FindFaces(sharp);
    const auto dlibBlurred = engine->FindFaces(blurred);
    ASSERT_EQ(dlibSharp.size(), 1u);
    ASSERT_EQ(dlibBlurred.size(), 1u);
    EXPECT_NEAR(dlibBlurred.front().size, dlibSharp.front().size, dlibSharp.front().size / 5);
    const FaceDescriptor found = engine->Describe(blurred, dlibBlurred.front());
    const auto sameB = engine->FindFaces(SameB());
    ASSERT_FALSE(sameB.empty());
    EXPECT_LT(DescriptorDistance(found, engine->Describe(sharp, dlibSharp.front())),
              DescriptorDistance(found, engine->Describe(SameB(), sameB.front())));
}

TEST_F(DlibEngine, ATinyProcessorBudgetStopsBeforeTheLaterDetectorsAndSaysSo) {
    if (!s_models->SsdUnavailable().empty()) {
        GTEST_SKIP() << s_models->SsdUnavailable();
    }
    const RgbImage sharp = Other();
    const auto sharpFaces = m_engine->FindFaces(sharp);
    ASSERT_EQ(sharpFaces.size(), 1u);
    // HOG misses it blurred this far; the SSD detector after it finds it.
    const RgbImage blurred = Blur(sharp, 0.07 * sharpFaces.front().box.width);
    ASSERT_EQ(m_engine->FindFaces(blurred).size(), 1u);
    EXPECT_FALSE(m_engine->SearchCutShort());

    const auto tiny = MakeDlibFaceEngine(s_models, kSmallFaceBudget, std::chrono::milliseconds(1));
    EXPECT_TRUE(tiny->FindFaces(blurred).empty());
    EXPECT_TRUE(tiny->SearchCutShort());
    // The first search always runs: what it finds is answered, and the next picture starts afresh.
    EXPECT_EQ(tiny->FindFaces(sharp).size(), 1u);
    EXPECT_FALSE(tiny->SearchCutShort());
}

TEST_F(DlibEngine, FindsNothingInAPlainPicture) {
    RgbImage plain;
    plain.width = 640;
    plain.height = 480;
    plain.pixels.assign(640 * 480 * 3, 200);
    EXPECT_TRUE(m_engine->FindFaces(plain).empty());
    EXPECT_FALSE(m_engine->SearchCutShort());
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5000, 3}, std::pair{2, 3000}}) {
        RgbImage odd;
        odd.width = width;
        odd.height = height;
        odd.pixels.assign(static_cast<std::size_t>(width) * height * 3, 90);
        EXPECT_TRUE(m_engine->FindFaces(odd).empty()) << width << " x " << height;
    }
}

TEST_F(DlibEngine, FindsFaces40And67PxWideInA12MegapixelPicture) {
    // The portrait shrunk until its face is about 40 or 67 px wide, on a plain 4000 x 3000 canvas: the
    // search copy of 1000 px makes the face 10 or 17 px wide. 67 px is found in the last pyramid levels
    // of the enlarged sweep.
    for (const int shrink : {5, 3}) {
        const RgbImage portrait = Shrink(SameA(), shrink);
        RgbImage canvas;
        canvas.width = 4000;
        canvas.height = 3000;
        canvas.pixels.assign(std::size_t{4000} * 3000 * 3, 120);
        const int left = 2900, top = 1700;
        for (int y = 0; y < portrait.height; ++y) {
            std::copy_n(&portrait.pixels[static_cast<std::size_t>(y) * portrait.width * 3],
                        portrait.width * 3,
                        &canvas.pixels[(static_cast<std::size_t>(top + y) * canvas.width + left) * 3]);
        }
        // A budget no machine reaches, however slow (sanitizers): what is found must not depend on speed.
        const auto faces =
            MakeDlibFaceEngine(s_models, std::chrono::hours(1), std::chrono::hours(1))->FindFaces(canvas);
        ASSERT_EQ(faces.size(), 1u) << "shrunk " << shrink << " times";
        const FaceBox& box = faces.front().box;
        EXPECT_GE(box.left, left);
        EXPECT_GE(box.top, top);
        EXPECT_LE(box.left + box.width, left + portrait.width + 10);
        EXPECT_LE(box.top + box.height, top + portrait.height + 10);
        EXPECT_NEAR(box.width, 200.0 / shrink, 15);
        if (shrink == 5) {
            // A zero budget leaves the tiles out, and the 40 px face with them.
            EXPECT_TRUE(
                MakeDlibFaceEngine(s_models, std::chrono::milliseconds::zero())->FindFaces(canvas).empty());
        }
    }
}

TEST_F(DlibEngine, JudgesASharpFaceGoodAndABlurredOrCoveredOnePoor) {
    const RgbImage sharp = SameA();
    const auto faces = m_engine->FindFaces(sharp);
    ASSERT_FALSE(faces.empty());
    const FaceQuality good = m_engine->Judge(sharp, faces.front());
    EXPECT_TRUE(good.measured);
    EXPECT_EQ(Refusal(good), "") << good.sharpness << " " << good.eyes << " " << good.mouth;
    EXPECT_EQ(good.width, faces.front().box.width);

    const RgbImage blurred = Blur(sharp, 0.04 * faces.front().box.width);
    const auto blurredFaces = m_engine->FindFaces(blurred);
    ASSERT_FALSE(blurredFaces.empty());
    const FaceQuality soft = m_engine->Judge(blurred, blurredFaces.front());
    EXPECT_LT(soft.sharpness, good.sharpness);
    EXPECT_EQ(Refusal(soft), "face too blurred") << soft.sharpness;

    // Nose, mouth and chin under a plain mask.
    RgbImage masked = sharp;
    const FaceBox& box = faces.front().box;
    for (long y = box.top + box.height * 4 / 10;
         y < std::min<long>(masked.height, box.top + box.height * 11 / 10); ++y) {
        for (long x = std::max(0L, box.left - box.width / 20);
             x < std::min<long>(masked.width, box.left + box.width * 21 / 20); ++x) {
            std::uint8_t* p = &masked.pixels[(static_cast<std::size_t>(y) * masked.width + x) * 3];
            p[0] = 170;
            p[1] = 200;
            p[2] = 230;
        }
    }
    const auto maskedFaces = m_engine->FindFaces(masked);
    ASSERT_FALSE(maskedFaces.empty());
    // The landmark network's fit under the mask leaves little of the face in the chip: it is refused,
    // as too dark rather than covered.
    const FaceQuality covered = m_engine->Judge(masked, maskedFaces.front());
    EXPECT_NE(Refusal(covered), "") << covered.mouth << " " << covered.contrast;
}

// Judging and describing share one fit of the face: what a face's judgement leaves must neither change
// its descriptor nor reach another face of the picture.
TEST_F(DlibEngine, DescribesEachFaceAsAloneAfterJudgingAnother) {
    const RgbImage group = Sample(1);
    const auto faces = m_engine->FindFaces(group);
    ASSERT_GE(faces.size(), 2U);
    const auto fresh = [&](const DetectedFace& face) {
        return UnboundedEngine(s_models)->Describe(group, face);
    };
    m_engine->Judge(group, faces[0]);
    EXPECT_EQ(m_engine->Describe(group, faces[0]), fresh(faces[0]));
    EXPECT_EQ(m_engine->Describe(group, faces[1]), fresh(faces[1]));
    // The same pixels' place with another picture in it, after a new search.
    RgbImage other = group;
    const RgbImage moved = Crop(Sample(3), 0, 0, group.width, group.height);
    other.pixels = moved.pixels;
    ASSERT_FALSE(m_engine->FindFaces(other).empty());
    EXPECT_NE(m_engine->Describe(other, faces[0]), fresh(faces[0]));
}

TEST_F(DlibEngine, ServiceComparesTheDemoPicturesAcrossTheThreshold) {
    std::vector<std::unique_ptr<FaceEngine>> engines;
    engines.push_back(UnboundedEngine(s_models));
    EnginePool pool(std::move(engines));
    MemoryFaceStore store(100, 1h);
    const CredentialCheck check(std::nullopt);
    FaceService service(pool, store, check);
    const auto port = service.Bind("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.Error();
    std::thread serving([&service] { service.Serve(); });

    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(30s);
    auto detect = [&client](const RgbImage& image) {
        const auto bmp = BmpBytes(image.width, image.height, image.pixels.data());
        const std::string body = "app_id=demo&app_key=key&img=" +
                                 UrlEncode(Base64Encode(bmp.data(), static_cast<std::uint32_t>(bmp.size())));
        const auto reply = client.Post(kCheckPath, body, "application/x-www-form-urlencoded");
        std::string id;
        if (reply && reply->status == 200) {
            const JsonPtr json(cJSON_Parse(reply->body.c_str()));
            const cJSON* faceId = cJSON_GetObjectItemCaseSensitive(json.get(), "face_id");
            id = cJSON_IsString(faceId) ? faceId->valuestring : "";
        }
        return id;
    };
    auto similarity = [&client](const std::string& id1, const std::string& id2) {
        const auto reply = client.Get(std::string(kComparePath) + "?app_id=demo&app_key=key&face_id1=" + id1 +
                                      "&face_id2=" + id2);
        double value = -1;
        if (reply && reply->status == 200) {
            const JsonPtr json(cJSON_Parse(reply->body.c_str()));
            const cJSON* similarity = cJSON_GetObjectItemCaseSensitive(json.get(), "similarity");
            value = cJSON_IsNumber(similarity) ? similarity->valuedouble : -1;
        }
        return value;
    };
    const std::string a = detect(SameA());
    const std::string b = detect(SameB());
    const std::string other = detect(Other());
    EXPECT_GE(similarity(a, b), 80.0);
    const double different = similarity(a, other);
    EXPECT_GE(different, 0.0);
    EXPECT_LT(different, 80.0);
    service.Stop();
    serving.join();
}

} // namespace

} // namespace ovrano::faced
