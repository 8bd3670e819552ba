/*
 * Turns a model file into a network that OpenCV runs, and a face into 512 floats of unit length.
 * Load reads, hashes, parses and tries the model before an object exists, so Describe can rely on
 * the output's length and type. Describe aligns the face, fills the input planes, runs the network
 * and scales the result. Copy parses the same bytes again, which all copies share and none can
 * change.
 */
#include "faced/engine/describe/OnnxDescriptor.h"

#include "faced/engine/WeightFile.h"
#include "faced/engine/align/FivePointChip.h"

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <sodium.h>

namespace ovrano::faced {

namespace {

constexpr char kFeatureModelSha256[] = "87aacdfe57510db2af90c0251df680e8eec88f122ee94712121d09bcaaaf3581";
// Far above the real file (4.9 MB); keeps a wrong path such as a device from being read whole.
constexpr std::size_t kMaxModelBytes = 64u << 20;
constexpr int kOutputLength = 512;

// The chip as the network's input: planes of R, G and B, (x - 127) / 128.
cv::Mat InputOf(const cv::Mat& chip) {
    // Batch, channels, rows, columns. A plane is 112 * 112 = 12544 floats, so the green value of
    // the pixel at y 1, x 2 lands at 12544 + 114 = 12658. The channels keep the chip's own order;
    // nothing is swapped here.
    const int sizes[] = {1, 3, kFivePointChipSide, kFivePointChipSide};
    cv::Mat blob(4, sizes, CV_32F);
    float* planes = blob.ptr<float>();
    const std::size_t plane = static_cast<std::size_t>(kFivePointChipSide) * kFivePointChipSide;
    for (int y = 0; y < chip.rows; ++y) {
        const std::uint8_t* row = chip.ptr<std::uint8_t>(y);
        for (int x = 0; x < chip.cols; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kFivePointChipSide + x;
            for (std::size_t c = 0; c < 3; ++c) {
                // A byte of 0 becomes about -0.992, 127 becomes 0 and 255 becomes 1.
                planes[c * plane + at] = (static_cast<float>(row[3 * x + c]) - 127.0f) / 128.0f;
            }
        }
    }
    return blob;
}

} // namespace

struct OnnxDescriptor::Net {
    std::shared_ptr<const std::vector<std::uint8_t>> model; // the file's bytes, for Copy
    cv::dnn::Net net;
};

ModelFile FacepluginModelFile(const std::string& modelDir) {
    return ModelFile{modelDir + "/fr_feature.onnx", kFeatureModelSha256};
}

OnnxDescriptor::OnnxDescriptor(std::unique_ptr<Net> net) : m_net(std::move(net)) {}
OnnxDescriptor::~OnnxDescriptor() = default;

Expected<std::unique_ptr<OnnxDescriptor>> OnnxDescriptor::Load(FileSystem& fileSystem,
                                                               const ModelFile& file) {
    FileContents contents = fileSystem.ReadFile(file.path, kMaxModelBytes, AtLink::kFollow);
    if (contents.status == FsStatus::kTooLarge) {
        return Failure{file.path + " is larger than any descriptor model"};
    }
    if (contents.status != FsStatus::kOk) {
        return Failure{"cannot read the descriptor model " + file.path};
    }
    // Returns 1 when the library was started before, so only a negative result is a failure and
    // repeated loads pass.
    if (sodium_init() < 0) {
        return Failure{"libsodium cannot start"};
    }
    // The digest is taken over the bytes in memory, the same ones parsed below, so a file replaced
    // after the read changes nothing. The comparison is of text, so the pinned digest must match
    // in letter case too.
    if (Sha256Hex(contents.bytes) != file.sha256) {
        return Failure{file.path + " does not match its pinned SHA-256; refusing it"};
    }
    auto net = std::make_unique<Net>();
    net->model = std::make_shared<const std::vector<std::uint8_t>>(std::move(contents.bytes));
    cv::Mat output;
    try {
        net->net =
            cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(net->model->data()), net->model->size());
        if (net->net.empty()) {
            return Failure{file.path + " holds no network"};
        }
        // A trial run inside the try: a network can parse and still reject this input shape, which
        // shows only in forward.
        net->net.setInput(InputOf(cv::Mat::zeros(kFivePointChipSide, kFivePointChipSide, CV_8UC3)));
        output = net->net.forward();
    } catch (const cv::Exception& error) {
        return Failure{file.path + " is not a descriptor network that OpenCV can run: " + error.what()};
    }
    // total() counts over all dimensions, so a 1 x 512 output passes. Describe reads the output
    // through a float pointer and relies on both conditions.
    if (output.total() != kOutputLength || output.depth() != CV_32F) {
        return Failure{file.path + " gives " + std::to_string(output.total()) + " numbers for a face, not " +
                       std::to_string(kOutputLength)};
    }
    return std::unique_ptr<OnnxDescriptor>(new OnnxDescriptor(std::move(net)));
}

FaceDescriptor OnnxDescriptor::Describe(const UprightFace& face) {
    FaceDescriptor descriptor{DescriptorKind::kFaceplugin, std::vector<float>(kOutputLength, 0.0f)};
    const std::optional<cv::Mat> chip = FivePointChip(face);
    if (!chip) {
        return descriptor;
    }
    // setInput and forward change the network's state, so one object must not describe two faces
    // at once.
    m_net->net.setInput(InputOf(*chip));
    const cv::Mat output = m_net->net.forward();
    const float* values = output.ptr<float>();
    double squares = 0;
    for (int i = 0; i < kOutputLength; ++i) {
        squares += static_cast<double>(values[i]) * values[i];
    }
    // A zero, infinite or NaN sum leaves the zeros in place instead of spreading NaN through later
    // comparisons. Otherwise, outputs 3 and 4 with the rest zero give squares 25 and scale 0.2,
    // hence 0.6 and 0.8.
    if (squares > 0 && std::isfinite(squares)) {
        const double scale = 1.0 / std::sqrt(squares);
        for (int i = 0; i < kOutputLength; ++i) {
            descriptor.values[i] = static_cast<float>(values[i] * scale);
        }
    }
    return descriptor;
}

std::unique_ptr<Descriptor> OnnxDescriptor::Copy() const {
    // cv::dnn::Net copies share their state; another engine needs a network of its own.
    auto net = std::make_unique<Net>();
    net->model = m_net->model;
    net->net =
        cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(net->model->data()), net->model->size());
    return std::unique_ptr<OnnxDescriptor>(new OnnxDescriptor(std::move(net)));
}

} // namespace ovrano::faced
