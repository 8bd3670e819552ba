/*
 * Finds faces by running a network over the picture and turning its raw outputs into boxes and
 * keypoints. Create reads the graph into a runner and pairs it with the anchor table; Detect feeds
 * in the picture, scores each anchor, decodes those above the threshold, suppresses overlaps and
 * scales the survivors back to picture pixels. Everything before that last step is in the
 * network's input pixels. The anchor table and the score maps must follow the same order, since
 * one running index links them. LandmarkBox and EyeToMouth derive measures from a finished face.
 */
#include "faced/engine/BlazeFaceDetector.h"

#include "faced/engine/GraphModel.h"
#include "faced/engine/NetRunner.h"
#include "faced/engine/NetworkLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace ovrano::faced {

namespace {

// Overlap above which the weaker of two boxes is the same face; at most this many faces a picture.
constexpr float kMaxOverlap = 0.3f;
constexpr std::size_t kMaxFaces = 100;
// The network reads colours scaled to -1..1.
constexpr float kInputDivisor = 127.5f;
constexpr float kInputOffset = -1.0f;
// Score logits are clipped to this before the sigmoid, as the network's training did.
constexpr float kMaxLogit = 100;
// The outputs: score maps, then regressor maps, of the 16 x 16 (2 anchors a cell) and 8 x 8 (6) maps.
constexpr GraphOutput kOutputs[4] = {
    {"Identity", 512, 1}, {"Identity_1", 384, 1}, {"Identity_2", 512, 16}, {"Identity_3", 384, 16}};
// The face as BlazeFace boxes it, measured against the boxes the landmark model fits best (those of
// the HOG detector) on the photos both find: a square of this share of the box's side, centred this
// share of its height lower (negative: higher).
constexpr double kBoxToLandmarkSide = 1.01;
constexpr double kBoxToLandmarkDown = -0.045;

} // namespace

// Built once and then only read through a pointer to const, which is what lets Detect run on
// several threads at once.
struct BlazeFaceDetector::Network {
    NetRunner runner;
    std::vector<BlazeFacePoint> anchors;
};

std::vector<BlazeFacePoint> BlazeFaceAnchors() {
    std::vector<BlazeFacePoint> anchors;
    anchors.reserve(kBlazeFaceAnchorCount);
    // The 16-cell map has a step of 256 / 16 = 16, so its first centre is (8, 8); the 8-cell map
    // has a step of 32 and starts at (16, 16). Together they give 512 + 384 = 896 anchors. Anchors
    // of one cell share a centre and differ only in the values the network gives them.
    for (const auto& [cells, perCell] : {std::pair{16, 2}, std::pair{8, 6}}) {
        const double step = static_cast<double>(kBlazeFaceInputSize) / cells;
        for (int y = 0; y < cells; ++y) {
            for (int x = 0; x < cells; ++x) {
                for (int a = 0; a < perCell; ++a) {
                    anchors.push_back({(x + 0.5) * step, (y + 0.5) * step});
                }
            }
        }
    }
    return anchors;
}

// With the anchor at (8, 8) and values 4, 0, 40, 60 the centre is (12, 8) and the box runs from -8
// to 32 across and from -22 to 38 down. Nothing is clipped, so a box may reach outside the
// picture.
BlazeFaceFace DecodeBlazeFace(const BlazeFacePoint& anchor, std::span<const float, kBlazeFaceValues> values,
                              float score) {
    BlazeFaceFace face;
    const double centreX = anchor.x + values[0];
    const double centreY = anchor.y + values[1];
    face.left = centreX - values[2] / 2.0;
    face.right = centreX + values[2] / 2.0;
    face.top = centreY - values[3] / 2.0;
    face.bottom = centreY + values[3] / 2.0;
    face.score = score;
    for (std::size_t k = 0; k < face.keypoints.size(); ++k) {
        face.keypoints[k] = {anchor.x + values[4 + 2 * k], anchor.y + values[5 + 2 * k]};
    }
    return face;
}

// The side comes from the geometric mean of width and height, so the square has about the area of
// the box. A box from (0, 0) to (80, 125) has a mean of 100 and gives a side of 101; its centre
// moves up from 62.5 to 56.875. An empty box still gets a side of 1.
FaceBox LandmarkBox(const BlazeFaceFace& face) {
    const double width = face.right - face.left;
    const double height = face.bottom - face.top;
    const long side =
        std::max(1L, std::lround(kBoxToLandmarkSide * std::sqrt(std::max(0.0, width * height))));
    const double centreX = (face.left + face.right) / 2;
    const double centreY = (face.top + face.bottom) / 2 + kBoxToLandmarkDown * height;
    return {std::lround(centreX - side / 2.0), std::lround(centreY - side / 2.0), side, side};
}

// Measures from the midpoint of keypoints 0 and 1 to keypoint 3. Being a straight distance, it
// does not change when the face is turned in the picture plane.
double EyeToMouth(const BlazeFaceFace& face) {
    const auto& k = face.keypoints;
    return std::hypot((k[0].x + k[1].x) / 2 - k[3].x, (k[0].y + k[1].y) / 2 - k[3].y);
}

BlazeFaceDetector::BlazeFaceDetector(std::unique_ptr<const Network> network)
    : m_network(std::move(network)) {}
// The moves and the destructor are defaulted here, where Network is complete, because unique_ptr
// needs the full type to delete it.
BlazeFaceDetector::BlazeFaceDetector(BlazeFaceDetector&&) noexcept = default;
BlazeFaceDetector& BlazeFaceDetector::operator=(BlazeFaceDetector&&) noexcept = default;
BlazeFaceDetector::~BlazeFaceDetector() = default;

Expected<BlazeFaceDetector> BlazeFaceDetector::Create(std::string_view graphJson,
                                                      std::vector<WeightTensor> tensors) {
    auto graph = ReadGraphModel(graphJson, tensors, kBlazeFaceInputSize, kOutputs);
    if (!graph) {
        return Failure{graph.Error()};
    }
    return BlazeFaceDetector(
        std::make_unique<Network>(Network{NetRunner(std::move(*graph)), BlazeFaceAnchors()}));
}

std::vector<BlazeFaceFace> BlazeFaceDetector::Detect(const RgbImage& image, float minScore) const {
    // Width is widened to size_t before multiplying, so that the product of a large picture does
    // not overflow int. The test asks for three values per pixel.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    const Network& net = *m_network;
    const double side = std::max(image.width, image.height);
    const std::vector<FeatureMap> maps =
        net.runner.Run(SquareInput(image, side, kBlazeFaceInputSize, kInputDivisor, kInputOffset));
    std::vector<NetBox> boxes;
    std::vector<float> scores;
    std::vector<BlazeFaceFace> candidates;
    std::size_t anchor = 0;
    // Part 0 pairs score map 0 with regressor map 2, part 1 pairs 1 with 3, in the order of
    // kOutputs. The anchor index runs on across both parts, so the second starts at anchor 512.
    for (std::size_t part = 0; part < 2; ++part) {
        const std::vector<float>& logits = maps[part].values;
        const std::vector<float>& values = maps[part + 2].values;
        if (values.size() != logits.size() * kBlazeFaceValues ||
            anchor + logits.size() > net.anchors.size()) {
            return {}; // the runner failed
        }
        for (std::size_t i = 0; i < logits.size(); ++i, ++anchor) {
            const float score = Sigmoid(std::clamp(logits[i], -kMaxLogit, kMaxLogit));
            // Written as a negation so that a NaN score is dropped too, as is one equal to
            // minScore.
            if (!(score > minScore)) {
                continue;
            }
            const BlazeFaceFace face = DecodeBlazeFace(
                net.anchors[anchor],
                std::span<const float, kBlazeFaceValues>(&values[i * kBlazeFaceValues], kBlazeFaceValues),
                score);
            // The three vectors grow together, so an index into boxes or scores also names its
            // candidate.
            candidates.push_back(face);
            boxes.push_back({static_cast<float>(face.top), static_cast<float>(face.left),
                             static_cast<float>(face.bottom), static_cast<float>(face.right)});
            scores.push_back(score);
        }
    }
    // A 1024 x 768 picture has a side of 1024 and a scale of 4. The same factor serves both axes
    // because the picture was padded to a square, not stretched. No offset is added, so this
    // relies on the padding lying to the right and below.
    const double scale = side / kBlazeFaceInputSize;
    std::vector<BlazeFaceFace> faces;
    for (const std::size_t i : SuppressOverlaps(boxes, scores, minScore, kMaxOverlap, kMaxFaces)) {
        BlazeFaceFace face = candidates[i];
        face.left *= scale;
        face.top *= scale;
        face.right *= scale;
        face.bottom *= scale;
        for (BlazeFacePoint& point : face.keypoints) {
            point.x *= scale;
            point.y *= scale;
        }
        faces.push_back(face);
    }
    return faces;
}

} // namespace ovrano::faced
