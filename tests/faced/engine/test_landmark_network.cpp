// The landmark network's reading of its weights, the way from its outputs back to the picture (on
// made-up weights), and its points on real faces, where the weights are fetched.
#include "faced/engine/LandmarkNetwork.h"
#include "faced/engine/ModelCatalogue.h"
#include "faced/engine/SsdDetector.h"
#include "payload/image/Decode.h"
#include "support/PictureBytes.h"
#include "support/WeightTensors.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace ovrano::faced {
namespace {

// Tensors of every name and shape the network reads, all zero: its output is then fc/bias alone.
std::vector<WeightTensor> ZeroNetwork() {
    std::vector<WeightTensor> tensors;
    const auto add = [&tensors](const std::string& name, std::vector<int> shape) {
        // The value count is the product of the dimensions, so a {3, 3, 3, 32} filter holds 864
        // zeros and every tensor starts with a shape that agrees with its values.
        std::size_t count = 1;
        for (const int dim : shape) {
            count *= static_cast<std::size_t>(dim);
        }
        tensors.push_back({name, std::move(shape), std::vector<float>(count, 0.0f)});
    };
    // Block b reads channels[b] and gives channels[b + 1]: block 0 turns the picture's 3 colours
    // into 32 channels, block 3 turns 128 into 256.
    const int channels[5] = {3, 32, 64, 128, 256};
    for (int b = 0; b < 4; ++b) {
        const std::string prefix = "dense" + std::to_string(b);
        for (int i = 0; i < 4; ++i) {
            const std::string conv = prefix + "/conv" + std::to_string(i);
            // Only a block's first convolution sees the block's input width. In block 1, conv0
            // reads 32 channels while conv1 to conv3 read the 64 that conv0 gives.
            const int in = i == 0 ? channels[b] : channels[b + 1];
            // The very first convolution is a plain one with a single filter tensor. The other
            // fifteen are split into a depthwise and a pointwise tensor, so the names differ as
            // well as the shapes.
            if (b == 0 && i == 0) {
                add(conv + "/filters", {3, 3, in, channels[b + 1]});
            } else {
                add(conv + "/depthwise_filter", {3, 3, in, 1});
                add(conv + "/pointwise_filter", {1, 1, in, channels[b + 1]});
            }
            add(conv + "/bias", {channels[b + 1]});
        }
    }
    // 256 must equal the last entry of channels, and 136 is an x and a y for each of the 68
    // points.
    add("fc/weights", {256, 136});
    add("fc/bias", {136});
    return tensors;
}

// Each case spoils one tensor of a network that is otherwise accepted, and the refusal must name
// that tensor. Creating the unspoiled fixture first matters: if it no longer fitted, the cases
// could be refused for a reason that has nothing to do with their own change.
TEST(LandmarkNetwork, RefusesWeightsThatDoNotFitTheNetwork) {
    ASSERT_TRUE(LandmarkNetwork::Create(ZeroNetwork())) << "the fixture itself fits";
    struct Case {
        const char* what;
        std::string tensor; // named in the message
        std::function<void(std::vector<WeightTensor>&)> spoil;
    };
    // The returned function holds its own copy of the name, since it runs long after this call's
    // argument has gone.
    const auto drop = [](const std::string& name) {
        return [name](std::vector<WeightTensor>& t) {
            std::erase_if(t, [&](const WeightTensor& w) { return w.name == name; });
        };
    };
    // Only the declared shape changes and the values keep their old count: fc/weights set to {256,
    // 10} still carries 256 * 136 numbers. The cases therefore ask for the tensor's name in the
    // message, not for a particular wording.
    const auto reshape = [](const std::string& name, std::vector<int> shape) {
        return [name, shape](std::vector<WeightTensor>& t) { Named(t, name).shape = shape; };
    };
    for (const Case& c : {
             Case{"first filters missing", "dense0/conv0/filters", drop("dense0/conv0/filters")},
             Case{"a bias missing", "dense2/conv3/bias", drop("dense2/conv3/bias")},
             Case{"the output layer missing", "fc/bias", drop("fc/bias")},
             Case{"first filters of another kernel", "dense0/conv0/filters",
                  reshape("dense0/conv0/filters", {5, 5, 3, 32})},
             Case{"pointwise of other channels", "dense3/conv0/pointwise_filter",
                  reshape("dense3/conv0/pointwise_filter", {1, 1, 128, 128})},
             Case{"depthwise of a block's input where its output is read", "dense1/conv1/depthwise_filter",
                  reshape("dense1/conv1/depthwise_filter", {3, 3, 32, 1})},
             Case{"fewer outputs", "fc/weights", reshape("fc/weights", {256, 10})},
         }) {
        // A new network for each case, so that one case's damage cannot cause the next one's
        // refusal.
        std::vector<WeightTensor> tensors = ZeroNetwork();
        c.spoil(tensors);
        const auto created = LandmarkNetwork::Create(tensors);
        ASSERT_FALSE(created) << c.what;
        EXPECT_NE(created.Error().find(c.tensor), std::string::npos) << c.what << ": " << created.Error();
    }
}

RgbImage Grey(int width, int height) {
    // One even tone is enough here: with all filters and fc/weights zero, the pixels cannot move a
    // point.
    return RgbImage{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128)};
}

TEST(LandmarkNetwork, PointsAreFractionsOfTheBoxPaddedToASquare) {
    // Point 0 at the square's top left corner, point 1 in its middle, point 2 at its bottom right.
    std::vector<WeightTensor> tensors = ZeroNetwork();
    std::vector<float>& bias = Named(tensors, "fc/bias").values;
    // The outputs are pairs, x before y, so these six numbers are points 0 to 2. The other 130
    // stay zero, which puts points 3 to 67 at the square's top left corner too.
    std::copy_n(std::array<float, 6>{0, 0, 0.5f, 0.5f, 1, 1}.begin(), 6, bias.begin());
    const auto network = LandmarkNetwork::Create(tensors);
    ASSERT_TRUE(network) << network.Error();
    const RgbImage picture = Grey(400, 300);
    struct Case {
        const char* what;
        FaceBox box;
        // The square the box is read in, in pixel edges: left, top, side.
        double left, top, side;
    };
    // The shorter side is padded equally at both ends. A box 80 wide and 120 tall at left 100
    // lacks 40 pixels of width, so the square starts 20 further left, at 80, with side 120.
    for (const Case& c : {
             Case{"inside", {100, 50, 120, 120}, 100, 50, 120},
             Case{"taller than wide: padded left and right", {100, 50, 80, 120}, 80, 50, 120},
             Case{"wider than tall: padded above and below", {100, 50, 120, 80}, 100, 30, 120},
             // Cut by the picture's edges, the box keeps its place: the face is not moved to the middle.
             Case{"cut by the left edge", {-40, 50, 120, 120}, -40, 50, 120},
             Case{"cut by the bottom edge", {100, 250, 100, 100}, 100, 250, 100},
             Case{"cut by two edges", {350, -30, 100, 100}, 350, -30, 100},
         }) {
        SCOPED_TRACE(c.what);
        const auto points = network->Fit(picture, c.box);
        for (int i = 0; i < 3; ++i) {
            // Point i has the fraction 0.5 * i of the square's side. Subtracting 0.5 goes from
            // pixel edges to pixel centres: for the box inside the picture, point 1 is expected at
            // x = 100 + 60 - 0.5 = 159.5 and y = 50 + 60 - 0.5 = 109.5.
            EXPECT_NEAR(points[i].x, c.left + 0.5 * i * c.side - 0.5, 0.01) << i;
            EXPECT_NEAR(points[i].y, c.top + 0.5 * i * c.side - 0.5, 0.01) << i;
        }
    }
    // Nothing of the box in the picture, or no picture: the points sit at the box's centre.
    for (const RgbImage& image : {picture, RgbImage{}}) {
        // The box lies wholly beyond the 400 by 300 picture, and its centre is 500 + 20 - 0.5 =
        // 519.5. The bias alone would give 499.5 for both points read here, so the check tells the
        // fallback from an ordinary fit.
        const auto points = network->Fit(image, {500, 500, 40, 40});
        EXPECT_NEAR(points[0].x, 519.5, 0.01);
        EXPECT_NEAR(points[67].y, 519.5, 0.01);
    }
}

const std::string kModelDir = OVRANO_MODEL_DIR;

TEST(LandmarkNetwork, PinnedWeightsLoadAndOthersAreRefused) {
    const WeightFiles pinned = LandmarkWeightFiles(kModelDir);
    if (!std::filesystem::exists(pinned.weightsPath)) {
        GTEST_SKIP() << "no landmark weights in " << kModelDir;
    }
    const auto tensors = LoadWeights(DefaultFileSystem(), pinned);
    ASSERT_TRUE(tensors) << tensors.Error();
    EXPECT_TRUE(LandmarkNetwork::Create(*tensors));
    struct Case {
        const char* what;
        std::function<void(WeightFiles&)> change;
        std::string named;
    };
    // The first two cases must fail while loading, with the path of the file whose digest differs.
    // The third carries its own matching digests, so it gets past loading and is refused only when
    // the network looks for its first tensor.
    for (const Case& c : {
             Case{"weights of another digest", [](WeightFiles& f) { f.weightsSha256.replace(0, 4, "0000"); },
                  pinned.weightsPath},
             Case{"manifest of another digest",
                  [](WeightFiles& f) { f.manifestSha256.replace(0, 4, "0000"); }, pinned.manifestPath},
             Case{"another network's files", [](WeightFiles& f) { f = SsdWeightFiles(kModelDir); },
                  "the weights lack the tensor dense0/conv0/filters"},
         }) {
        WeightFiles files = pinned;
        c.change(files);
        auto loaded = LoadWeights(DefaultFileSystem(), files);
        // Loading and creating fail at different stages, so a loading error is wrapped in the type
        // Create returns and the checks below serve both. The tensors are moved from only on the
        // branch where loading succeeded.
        const auto created = loaded ? LandmarkNetwork::Create(std::move(*loaded))
                                    : Expected<LandmarkNetwork>(Failure{loaded.Error()});
        ASSERT_FALSE(created) << c.what;
        EXPECT_NE(created.Error().find(c.named), std::string::npos) << c.what << ": " << created.Error();
    }
}

// Runs the real chain from detector box to landmarks and checks how the points lie relative to
// each other and to the box, not exact positions.
TEST(LandmarkNetwork, PointsLieOnTheFacesOfAGroupPhoto) {
    if (!std::filesystem::exists(LandmarkWeightFiles(kModelDir).weightsPath) ||
        !std::filesystem::exists(SsdWeightFiles(kModelDir).weightsPath) ||
        !std::filesystem::exists(kModelDir + "/demo/sample1.jpg")) {
        GTEST_SKIP() << "no face-api weights or sample photos in " << kModelDir;
    }
    auto tensors = LoadWeights(DefaultFileSystem(), LandmarkWeightFiles(kModelDir));
    ASSERT_TRUE(tensors) << tensors.Error();
    const auto network = LandmarkNetwork::Create(std::move(*tensors));
    ASSERT_TRUE(network) << network.Error();
    auto ssdTensors = LoadWeights(DefaultFileSystem(), SsdWeightFiles(kModelDir));
    ASSERT_TRUE(ssdTensors) << ssdTensors.Error();
    const auto detector = SsdDetector::Create(std::move(*ssdTensors));
    ASSERT_TRUE(detector) << detector.Error();
    const auto bytes = ReadFileBytes(kModelDir + "/demo/sample1.jpg");
    ASSERT_TRUE(bytes);
    const auto image = DecodeImage(bytes->data(), bytes->size());
    ASSERT_TRUE(image);

    const auto faces = detector->Detect(*image, 0.5f);
    // An exact count, because the loop below would pass without checking anything if no face were
    // found.
    ASSERT_EQ(faces.size(), 3u);
    // Both ends are included, so 36 to 41 averages six points.
    const auto mean = [](const auto& points, int first, int last) {
        LandmarkPoint sum;
        for (int i = first; i <= last; ++i) {
            sum.x += points[i].x / (last - first + 1);
            sum.y += points[i].y / (last - first + 1);
        }
        return sum;
    };
    for (const SsdFace& face : faces) {
        // Width and height are rounded from the differences, not from the rounded edges, so the
        // right edge can be a pixel off: 10.4 to 20.6 becomes left 10 and width 10, ending at 20
        // where the edge itself rounds to 21.
        const FaceBox box{std::lround(face.left), std::lround(face.top), std::lround(face.right - face.left),
                          std::lround(face.bottom - face.top)};
        SCOPED_TRACE(testing::Message() << "face at " << box.left << ", " << box.top);
        const auto points = network->Fit(*image, box);
        // The detector's box is tight on cheeks and chin: the jaw may reach a little beyond it.
        const double margin = box.width / 20.0;
        for (const LandmarkPoint& p : points) {
            EXPECT_GT(p.x, box.left - margin);
            EXPECT_LT(p.x, box.left + box.width + margin);
            EXPECT_GT(p.y, box.top - margin);
            EXPECT_LT(p.y, box.top + box.height + margin);
        }
        // The subject's right eye (36-41) left of the other (42-47), both above the nose tip (30),
        // above the mouth (48-67), above the chin (8).
        const LandmarkPoint rightEye = mean(points, 36, 41);
        const LandmarkPoint leftEye = mean(points, 42, 47);
        const LandmarkPoint mouth = mean(points, 48, 67);
        // The difference is signed, so the check below covers the order of the eyes as well as
        // their distance: swapped eyes give a negative number and fail.
        const double eyes = leftEye.x - rightEye.x;
        EXPECT_GT(eyes, box.width / 5.0);
        // y grows downwards, so the larger value is the lower eye, and even that one must be above
        // the nose tip. This holds only because the faces in the photo are roughly upright.
        EXPECT_LT(std::max(rightEye.y, leftEye.y), points[30].y);
        EXPECT_LT(points[30].y, mouth.y);
        EXPECT_LT(mouth.y, points[8].y);
    }
}

// Points on the sample photo as the engine's own layer code computed them before the network moved onto
// OpenCV's (the last box reaches past the picture's right edge): the move must not change the fit.
TEST(LandmarkNetwork, PinnedWeightsGiveTheRecordedPoints) {
    // The detector's weights are not needed: the boxes are written out below, so a change in
    // detection cannot shift these results.
    if (!std::filesystem::exists(LandmarkWeightFiles(kModelDir).weightsPath) ||
        !std::filesystem::exists(kModelDir + "/demo/sample1.jpg")) {
        GTEST_SKIP() << "no face-api weights or sample photos in " << kModelDir;
    }
    auto tensors = LoadWeights(DefaultFileSystem(), LandmarkWeightFiles(kModelDir));
    ASSERT_TRUE(tensors) << tensors.Error();
    const auto network = LandmarkNetwork::Create(std::move(*tensors));
    ASSERT_TRUE(network) << network.Error();
    const auto bytes = ReadFileBytes(kModelDir + "/demo/sample1.jpg");
    ASSERT_TRUE(bytes);
    // The recorded numbers depend on the decoded pixels too. A decoder that gives slightly
    // different values can fail this test with the network unchanged.
    const auto image = DecodeImage(bytes->data(), bytes->size());
    ASSERT_TRUE(image);
    struct Recorded {
        FaceBox box;
        int point;
        double x, y;
    };
    // Eight points for each of three boxes. The third box's points do not form a face, with mouth
    // corners 48 and 54 above nose tip 30. Its rows pin the arithmetic at the picture's edge, not
    // a sensible fit.
    const Recorded recorded[] = {
        {{412, 354, 179, 239}, 0, 411.1180, 455.2574},    {{412, 354, 179, 239}, 8, 486.9959, 591.6760},
        {{412, 354, 179, 239}, 16, 597.9528, 441.7682},   {{412, 354, 179, 239}, 30, 456.3651, 513.1908},
        {{412, 354, 179, 239}, 36, 425.6148, 452.3134},   {{412, 354, 179, 239}, 45, 528.7478, 456.8059},
        {{412, 354, 179, 239}, 48, 447.8154, 537.7618},   {{412, 354, 179, 239}, 54, 515.4029, 539.2520},
        {{838, 418, 190, 226}, 0, 849.7119, 565.8542},    {{838, 418, 190, 226}, 8, 981.4489, 643.7574},
        {{838, 418, 190, 226}, 16, 1003.9993, 468.5190},  {{838, 418, 190, 226}, 30, 908.1330, 577.0882},
        {{838, 418, 190, 226}, 36, 855.8423, 554.3493},   {{838, 418, 190, 226}, 45, 951.1899, 502.2919},
        {{838, 418, 190, 226}, 48, 914.7848, 609.7596},   {{838, 418, 190, 226}, 54, 983.0761, 576.4523},
        {{1800, 200, 200, 240}, 0, 1862.2245, 307.0591},  {{1800, 200, 200, 240}, 8, 1900.3675, 344.2163},
        {{1800, 200, 200, 240}, 16, 1902.2918, 306.1535}, {{1800, 200, 200, 240}, 30, 1894.3047, 321.9946},
        {{1800, 200, 200, 240}, 36, 1886.1984, 323.2602}, {{1800, 200, 200, 240}, 45, 1895.9126, 327.9566},
        {{1800, 200, 200, 240}, 48, 1895.0136, 317.7288}, {{1800, 200, 200, 240}, 54, 1894.7818, 312.0924},
    };
    for (const Recorded& r : recorded) {
        SCOPED_TRACE(testing::Message()
                     << "box at " << r.box.left << ", " << r.box.top << ", point " << r.point);
        const auto points = network->Fit(*image, r.box);
        // A thousandth of a pixel leaves room for the four recorded decimals and small
        // floating-point differences, but not for a change in padding or in the half-pixel shift.
        EXPECT_NEAR(points[r.point].x, r.x, 1e-3);
        EXPECT_NEAR(points[r.point].y, r.y, 1e-3);
    }
}

} // namespace
} // namespace ovrano::faced
