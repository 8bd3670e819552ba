// The SSD face detector's box arithmetic, its reading of the weights, and the way from the network's
// outputs to faces in picture pixels (on made-up weights); then the real weights, where fetched.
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
#include <iterator>
#include <ostream>

namespace ovrano::faced {

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which searches the namespace of SsdBox itself.
void PrintTo(const SsdBox& b, std::ostream* os) {
    *os << "{top " << b.top << ", left " << b.left << ", bottom " << b.bottom << ", right " << b.right << "}";
}

namespace {

void ExpectBoxNear(const SsdBox& actual, const SsdBox& expected) {
    EXPECT_NEAR(actual.top, expected.top, 1e-5f);
    EXPECT_NEAR(actual.left, expected.left, 1e-5f);
    EXPECT_NEAR(actual.bottom, expected.bottom, 1e-5f);
    EXPECT_NEAR(actual.right, expected.right, 1e-5f);
}

TEST(SsdBoxes, DecodeMovesAndScalesTheAnchor) {
    // Taller than wide, so that a mix-up of the axes shows: centre (0.4, 0.5), 0.4 high, 0.2 wide.
    const SsdBox anchor{0.2f, 0.4f, 0.6f, 0.6f};
    // The size codes are five times the natural logarithm of the scale, so 5 * ln 2 doubles a side
    // and its negative halves it.
    const float doubled = 5 * std::log(2.0f);
    struct Case {
        const char* what;
        std::array<float, 4> encoding; // ty, tx, th, tw
        SsdBox expected;
    };
    for (const Case& c : {
             // Shifts are in tenths of the anchor's own size: 10 moves it by 10 / 10 * 0.4 = 0.4
             // down, -5 by 5 / 10 * 0.2 = 0.1 to the left. Scaling keeps the centre: doubling the
             // height of 0.4 around 0.4 gives 0.0 to 0.8, and halving the width of 0.2 around 0.5
             // gives 0.45 to 0.55.
             Case{"nothing", {0, 0, 0, 0}, anchor},
             Case{"down by one height", {10, 0, 0, 0}, {0.6f, 0.4f, 1.0f, 0.6f}},
             Case{"left by half a width", {0, -5, 0, 0}, {0.2f, 0.3f, 0.6f, 0.5f}},
             Case{"twice as high", {0, 0, doubled, 0}, {0.0f, 0.4f, 0.8f, 0.6f}},
             Case{"half as wide", {0, 0, 0, -doubled}, {0.2f, 0.45f, 0.6f, 0.55f}},
         }) {
        SCOPED_TRACE(c.what);
        ExpectBoxNear(DecodeBox(anchor, c.encoding), c.expected);
    }
}

TEST(SsdBoxes, OverlapIsIntersectionOverUnion) {
    const SsdBox unit{0, 0, 1, 1};
    struct Case {
        const char* what;
        SsdBox other;
        float expected;
    };
    for (const Case& c : {
             // Half shifted: the boxes share 0.5 and cover 1.5 together, hence one third. A box
             // with no area, or with its top below its bottom, must give 0 and not a negative or
             // undefined ratio.
             Case{"same box", unit, 1.0f},
             Case{"apart", {2, 2, 3, 3}, 0.0f},
             Case{"touching", {1, 0, 2, 1}, 0.0f},
             Case{"half shifted", {0, 0.5f, 1, 1.5f}, 1.0f / 3},
             Case{"a quarter inside", {0, 0, 0.5f, 0.5f}, 0.25f},
             Case{"empty", {0.5f, 0.5f, 0.5f, 0.5f}, 0.0f},
             Case{"upside down", {1, 0, 0, 1}, 0.0f},
         }) {
        EXPECT_FLOAT_EQ(BoxOverlap(unit, c.other), c.expected) << c.what;
        // The order of the two boxes must not matter, also when one of them is empty or upside
        // down.
        EXPECT_FLOAT_EQ(BoxOverlap(c.other, unit), c.expected) << c.what << ", swapped";
    }
}

TEST(SsdBoxes, SuppressionKeepsTheBestOfEachOverlappingGroup) {
    const std::vector<SsdBox> boxes = {
        {0, 0, 1, 1},         // 0: overlaps 1 by 0.82
        {0, 0.1f, 1, 1.1f},   // 1: best
        {0, 0.5f, 1, 1.5f},   // 2: overlaps 1 by 0.43 only, but 4 by 0.90
        {2, 2, 3, 3},         // 3: alone, below the score
        {0, 0.55f, 1, 1.55f}, // 4: overlaps 1 by 0.38
        {5, 0, 6, 1},         // 5: overlaps 6 by exactly one half
        {5, 0, 6, 0.5f},      // 6
    };
    const std::vector<float> scores = {0.9f, 0.95f, 0.8f, 0.4f, 0.85f, 0.7f, 0.6f};
    // Taken from the best score down: 1 is kept, 0 falls to 1, 4 is kept, 2 falls to 4, 5 is kept,
    // 6 is kept because an overlap equal to the limit is still allowed, and 3 has too low a score.
    // Box 2 shows that only kept boxes suppress others, but each of them does.
    EXPECT_EQ(SuppressOverlaps(boxes, scores, 0.5f, 0.5f, 100), (std::vector<std::size_t>{1, 4, 5, 6}));
    // The last argument limits the boxes kept, not the candidates looked at: the two best scores
    // are 1 and 0, yet 4 still takes the second place after 0 has been dropped.
    EXPECT_EQ(SuppressOverlaps(boxes, scores, 0.5f, 0.5f, 2), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(SuppressOverlaps(boxes, scores, 0.9f, 0.5f, 100), (std::vector<std::size_t>{1}))
        << "a score equal to the least is not above it";
    EXPECT_TRUE(SuppressOverlaps(boxes, scores, 0.99f, 0.5f, 100).empty());

    // Of equal scores the earlier box is kept.
    const std::vector<SsdBox> twins = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    const std::vector<float> same = {0.7f, 0.7f};
    EXPECT_EQ(SuppressOverlaps(twins, same, 0.5f, 0.5f, 100), (std::vector<std::size_t>{0}));
}

// Tensors of every name and shape the network reads, all zero; the anchors (top, left, bottom, right)
// all one small box in the picture's corner.
std::vector<WeightTensor> ZeroNetwork() {
    std::vector<WeightTensor> tensors;
    // The value count is the product of the dimensions, worked out before the shape is moved into
    // the tensor, so shape and values agree for each tensor added here.
    const auto add = [&tensors](const std::string& name, std::vector<int> shape) {
        std::size_t count = 1;
        for (const int dim : shape) {
            count *= static_cast<std::size_t>(dim);
        }
        tensors.push_back({name, std::move(shape), std::vector<float>(count, 0.0f)});
    };
    // A convolution with filters laid out as [rows, columns, in, out] and one offset for each
    // output channel. Despite its name it also serves the 3 x 3 layers.
    const auto pointwise = [&add](const std::string& prefix, int size, int in, int out) {
        add(prefix + "/weights", {size, size, in, out});
        add(prefix + "/convolution_bn_offset", {out});
    };
    pointwise("MobilenetV1/Conv2d_0_pointwise", 3, 3, 32);
    // Entry i - 1 is the input width of block i and entry i its output width, so 13 blocks need 14
    // entries.
    const int body[14] = {32, 64, 128, 128, 256, 256, 512, 512, 512, 512, 512, 512, 1024, 1024};
    for (int i = 1; i <= 13; ++i) {
        const std::string prefix = "MobilenetV1/Conv2d_" + std::to_string(i);
        // A depthwise layer has one filter for each input channel, so the last dimension is 1, and
        // each of its four normalisation tensors has as many values as there are input channels.
        add(prefix + "_depthwise/depthwise_weights", {3, 3, body[i - 1], 1});
        for (const char* part : {"gamma", "beta", "moving_mean", "moving_variance"}) {
            add(prefix + "_depthwise/BatchNorm/" + part, {body[i - 1]});
        }
        pointwise(prefix + "_pointwise", 1, body[i - 1], body[i]);
    }
    // Chained like the body: layer i goes from entry i to entry i + 1. Even layers are 1 x 1 and
    // odd ones 3 x 3, so layer 5 is 3 x 3 from 128 to 256 channels.
    const int extra[9] = {1024, 256, 512, 128, 256, 128, 256, 64, 128};
    for (int i = 0; i < 8; ++i) {
        pointwise("Prediction/Conv2d_" + std::to_string(i) + "_pointwise", i % 2 == 0 ? 1 : 3, extra[i],
                  extra[i + 1]);
    }
    // The input widths of the six heads. The last four equal the outputs of the 3 x 3 layers
    // above: 512, 256, 256 and 128, so a change in one table needs the same change in the other.
    const int headIn[6] = {512, 1024, 512, 256, 256, 128};
    for (int i = 0; i < 6; ++i) {
        // The first head has 3 anchors to a cell, the others 6. Each anchor takes 4 box codes and
        // 3 class scores, so head 0 puts out 12 and 9 channels and the others 24 and 18.
        const int anchors = i == 0 ? 3 : 6;
        const std::string prefix = "Prediction/BoxPredictor_" + std::to_string(i);
        add(prefix + "/BoxEncodingPredictor/weights", {1, 1, headIn[i], 4 * anchors});
        add(prefix + "/BoxEncodingPredictor/biases", {4 * anchors});
        add(prefix + "/ClassPredictor/weights", {1, 1, headIn[i], 3 * anchors});
        add(prefix + "/ClassPredictor/biases", {3 * anchors});
    }
    // Must be the last tensor added, because the loop below writes the anchors through
    // tensors.back().
    add("Output/extra_dim", {1, static_cast<int>(kSsdAnchorCount), 4});
    for (std::size_t i = 0; i < kSsdAnchorCount; ++i) {
        // The temporary array lives until the end of the statement, so its iterator stays valid
        // for the copy. Anchor i takes the four values from 4 * i on.
        std::copy_n(std::array<float, 4>{0, 0, 0.01f, 0.01f}.begin(), 4, &tensors.back().values[4 * i]);
    }
    return tensors;
}

TEST(SsdDetector, RefusesWeightsThatDoNotFitTheNetwork) {
    ASSERT_TRUE(SsdDetector::Create(ZeroNetwork())) << "the fixture itself fits";
    struct Case {
        const char* what;
        std::string tensor; // named in the message
        std::function<void(std::vector<WeightTensor>&)> spoil;
    };
    const std::string variance = "MobilenetV1/Conv2d_7_depthwise/BatchNorm/moving_variance";
    const std::string classes = "Prediction/BoxPredictor_3/ClassPredictor/weights";
    const std::string extra = "Prediction/Conv2d_5_pointwise/weights";
    for (const Case& c : {
             Case{"missing tensor", variance,
                  [&](auto& t) {
                      // The only case that takes a tensor away; the others keep all names and
                      // change one shape, leaving the values as they were.
                      std::erase_if(t, [&](const WeightTensor& w) { return w.name == variance; });
                  }},
             Case{"other output count", classes,
                  [&](auto& t) {
                      // 12 outputs are two classes for 6 anchors, where the network has three,
                      // which makes 18. The 256 input channels are right, so the output count
                      // alone is wrong.
                      Named(t, classes).shape = {1, 1, 256, 12};
                  }},
             Case{"other kernel size", extra,
                  [&](auto& t) {
                      // The channels are right and only the 3 x 3 kernel has become 1 x 1.
                      Named(t, extra).shape = {1, 1, 128, 256};
                  }},
             Case{"anchors missing", "Output/extra_dim",
                  [](auto& t) {
                      Named(t, "Output/extra_dim").shape = {1, 5117, 4};
                  }},
         }) {
        // A fresh network for each case, so that one case's damage cannot explain the refusal of
        // the next.
        std::vector<WeightTensor> tensors = ZeroNetwork();
        c.spoil(tensors);
        const auto created = SsdDetector::Create(tensors);
        ASSERT_FALSE(created) << c.what;
        // A refusal alone is not enough: the message must name the spoilt tensor, which also shows
        // that the check meant by the case is the one that fired.
        EXPECT_NE(created.Error().find(c.tensor), std::string::npos) << c.what << ": " << created.Error();
    }
}

RgbImage Grey(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // Three bytes a pixel. The cast comes first so that the whole product is computed as
    // std::size_t and not as int.
    image.pixels.assign(static_cast<std::size_t>(width) * height * 3, 128);
    return image;
}

TEST(SsdDetector, FaceComesFromItsAnchorInThePaddedSquare) {
    // With every weight zero, the heads put out their biases: every anchor is its box undecoded, and
    // its score is the bias of its face class. Only the third anchor of the last head (the 1 x 1 map,
    // the last six anchors) scores as a face; every anchor's background class scores high, which
    // counts for nothing.
    std::vector<WeightTensor> tensors = ZeroNetwork();
    // The last six anchors belong to the 1 x 1 map; adding 2 picks the third of them, which
    // matches a == 2 under head 5 below.
    const std::size_t chosen = kSsdAnchorCount - 6 + 2;
    std::copy_n(std::array<float, 4>{0.1f, 0.2f, 0.5f, 0.9f}.begin(), 4,
                &Named(tensors, "Output/extra_dim").values[4 * chosen]);
    for (int head = 0; head < 6; ++head) {
        auto& bias =
            Named(tensors, "Prediction/BoxPredictor_" + std::to_string(head) + "/ClassPredictor/biases");
        // Three class scores per anchor: 9 biases make 3 anchors in head 0, and 18 make 6 in the
        // others. A bias acts on each cell of its map, so only the 1 x 1 map can single out one
        // anchor.
        for (std::size_t a = 0; a < bias.values.size() / 3; ++a) {
            bias.values[3 * a] = 10;
            // The logistic function takes 10 to 0.99995 and -10 to 0.00005. If the classes shared
            // one total, as in a softmax, the background's equal 10 would hold the face near 0.5,
            // and the check for more than 0.99 would fail.
            bias.values[3 * a + 1] = head == 5 && a == 2 ? 10.0f : -10.0f;
        }
    }
    const auto detector = SsdDetector::Create(tensors);
    ASSERT_TRUE(detector) << detector.Error();

    struct Case {
        int width, height;
        double margin;
        double side; // of the square the anchors are fractions of
    };
    // The side is the longer edge times the margin: 200 x 100 with margin 2 gives 400. Faces are
    // measured from the picture's top left corner, so the padding lies to the right and below. In
    // the 3000 x 7 case the box runs from 300 to 1500 downwards, far below the picture, so boxes
    // are not clipped to it.
    for (const Case c : {Case{200, 100, 1, 200}, Case{100, 200, 1, 200}, Case{200, 100, 2, 400},
                         Case{3000, 7, 1, 3000}, Case{1, 1, 4, 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", margin " +
                     std::to_string(c.margin));
        const auto faces = detector->Detect(Grey(c.width, c.height), 0.5f, c.margin);
        ASSERT_EQ(faces.size(), 1u);
        // The tolerance grows with the square, a thousandth of its side: 0.2 pixels at 200 and 3
        // pixels at 3000.
        EXPECT_NEAR(faces[0].left, 0.2 * c.side, 1e-3 * c.side);
        EXPECT_NEAR(faces[0].top, 0.1 * c.side, 1e-3 * c.side);
        EXPECT_NEAR(faces[0].right, 0.9 * c.side, 1e-3 * c.side);
        EXPECT_NEAR(faces[0].bottom, 0.5 * c.side, 1e-3 * c.side);
        EXPECT_GT(faces[0].score, 0.99f);
    }
    EXPECT_TRUE(detector->Detect(Grey(0, 0), 0.5f).empty());
    // A 10 x 10 picture needs 300 bytes and has 10. With these weights the pixels do not affect
    // the answer, so an empty result can only come from the picture being turned away.
    RgbImage shortOfPixels = Grey(10, 10);
    shortOfPixels.pixels.resize(10);
    EXPECT_TRUE(detector->Detect(shortOfPixels, 0.5f).empty());
}

// The folder is a macro set by the build; the tests below look there when they run and skip
// themselves if the files they test for are absent.
const std::string kModelDir = OVRANO_MODEL_DIR;

TEST(SsdDetector, PinnedWeightsFindTheFacesOfAGroupPhoto) {
    if (!std::filesystem::exists(kModelDir + "/model/ssd_mobilenetv1_model.bin") ||
        !std::filesystem::exists(kModelDir + "/demo/sample1.jpg")) {
        GTEST_SKIP() << "no SSD weights or sample photos in " << kModelDir;
    }
    const auto tensors = LoadWeights(DefaultFileSystem(), SsdWeightFiles(kModelDir));
    // Stops the test here, since the next step dereferences the result. The same holds for each
    // ASSERT before a star or an arrow below.
    ASSERT_TRUE(tensors) << tensors.Error();
    const auto detector = SsdDetector::Create(*tensors);
    ASSERT_TRUE(detector) << detector.Error();

    const auto bytes = ReadFileBytes(kModelDir + "/demo/sample1.jpg");
    ASSERT_TRUE(bytes);
    const auto image = DecodeImage(bytes->data(), bytes->size());
    ASSERT_TRUE(image);
    const auto faces = detector->Detect(*image, 0.5f);
    // The three women, by the centres of their faces.
    const std::vector<std::pair<double, double>> centres = {{501, 474}, {933, 531}, {1575, 317}};
    // The exact count rules out a second box on one face, which the check of the centres below
    // would let through.
    ASSERT_EQ(faces.size(), centres.size());
    for (const SsdFace& face : faces) {
        EXPECT_GT(face.score, 0.9f);
        EXPECT_GT(face.right - face.left, 150);
        EXPECT_LT(face.right - face.left, 250);
        const double x = (face.left + face.right) / 2;
        const double y = (face.top + face.bottom) / 2;
        // The centres are more than 400 pixels apart across, so with 30 pixels of play a face can
        // match only one of them.
        EXPECT_TRUE(std::any_of(
            centres.begin(), centres.end(),
            [&](const auto& c) { return std::abs(c.first - x) < 30 && std::abs(c.second - y) < 30; }))
            << "a face at " << x << ", " << y;
    }
    // The real weights must also find nothing where there is nothing, here on a plain grey
    // picture.
    EXPECT_TRUE(detector->Detect(Grey(640, 480), 0.5f).empty());
}

// The network's boxes and scores on the sample photos, as the engine's own layer code computed them
// before the network moved onto OpenCV's: the move must not change what the detector finds.
TEST(SsdDetector, PinnedWeightsGiveTheRecordedBoxesAndScores) {
    if (!std::filesystem::exists(kModelDir + "/model/ssd_mobilenetv1_model.bin") ||
        !std::filesystem::exists(kModelDir + "/demo/sample6.jpg")) {
        GTEST_SKIP() << "no SSD weights or sample photos in " << kModelDir;
    }
    const auto tensors = LoadWeights(DefaultFileSystem(), SsdWeightFiles(kModelDir));
    ASSERT_TRUE(tensors) << tensors.Error();
    const auto detector = SsdDetector::Create(*tensors);
    ASSERT_TRUE(detector) << detector.Error();
    struct Recorded {
        int sample;
        double margin;
        double left, top, right, bottom;
        float score;
    };
    // Within one sample and margin the rows run from the highest score down. That is the order
    // Detect must answer in, since faces and rows are compared by index; a new row has to go in
    // its place by score.
    const Recorded recorded[] = {
        {1, 1, 412.075, 353.878, 590.743, 593.026, 0.99572},
        {1, 1, 837.979, 417.973, 1027.528, 643.674, 0.98932},
        {1, 1, 1474.300, 198.258, 1675.917, 436.010, 0.98833},
        {1, 2, 830.042, 393.414, 1027.663, 660.974, 0.97637},
        {1, 2, 397.368, 323.912, 606.000, 607.764, 0.63247},
        {2, 1, 1446.322, 152.816, 1640.507, 395.691, 0.98824},
        {2, 1, 899.115, 223.840, 1051.756, 447.487, 0.84082},
        {2, 1, 361.594, 134.818, 511.661, 386.927, 0.72437},
        {2, 2, 334.675, 102.188, 536.961, 450.678, 0.75515},
        {2, 2, 1460.632, 119.831, 1662.386, 399.097, 0.69382},
        {2, 2, 885.173, 182.347, 1058.187, 435.387, 0.34744},
        {6, 1, 679.227, 318.933, 838.997, 626.230, 0.94829},
        {6, 1, 1179.231, 307.587, 1367.773, 582.397, 0.93597},
        {6, 1, 1485.431, 260.342, 1695.319, 558.449, 0.93043},
        {6, 1, 249.879, 466.198, 458.727, 758.768, 0.86803},
        {6, 2, 1480.988, 217.763, 1711.721, 599.902, 0.97195},
        {6, 2, 249.231, 449.987, 454.870, 788.119, 0.96387},
        {6, 2, 1148.905, 266.209, 1381.127, 630.470, 0.90855},
        {6, 2, 666.630, 317.391, 831.488, 665.359, 0.65859},
    };
    for (const int sample : {1, 2, 6}) {
        const auto bytes = ReadFileBytes(kModelDir + "/demo/sample" + std::to_string(sample) + ".jpg");
        ASSERT_TRUE(bytes);
        const auto image = DecodeImage(bytes->data(), bytes->size());
        ASSERT_TRUE(image);
        for (const double margin : {1.0, 2.0}) {
            SCOPED_TRACE("sample" + std::to_string(sample) + ", margin " + std::to_string(margin));
            std::vector<Recorded> expected;
            // Comparing the margins with == is exact here, because 1 and 2 have exact values as
            // double.
            std::copy_if(std::begin(recorded), std::end(recorded), std::back_inserter(expected),
                         [&](const Recorded& r) { return r.sample == sample && r.margin == margin; });
            // The threshold is 0.3 and not 0.5 as above, so that weak boxes are compared too: the
            // face at 0.34744 in sample 2 with margin 2 would be lost at 0.5.
            const auto faces = detector->Detect(*image, 0.3f, margin);
            // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
            ASSERT_EQ(faces.size(), expected.size());
            for (std::size_t i = 0; i < faces.size(); ++i) {
                // A hundredth of a pixel: the table keeps three decimals of each edge, so its own
                // rounding stays well inside the tolerance. Scores have five decimals and a
                // tolerance of 1e-4.
                EXPECT_NEAR(faces[i].left, expected[i].left, 0.01);
                EXPECT_NEAR(faces[i].top, expected[i].top, 0.01);
                EXPECT_NEAR(faces[i].right, expected[i].right, 0.01);
                EXPECT_NEAR(faces[i].bottom, expected[i].bottom, 0.01);
                EXPECT_NEAR(faces[i].score, expected[i].score, 1e-4);
            }
        }
    }
}

} // namespace

} // namespace ovrano::faced
