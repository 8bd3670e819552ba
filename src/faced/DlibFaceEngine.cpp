#include "faced/DlibFaceEngine.h"

#include "faced/FaceNetwork.h"

#include <algorithm>
#include <cmath>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <exception>
#include <fstream>
#include <future>

namespace ovrano::faced::faced_view {

// An RgbImage seen as a read-only dlib image, so that landmarks and chips are taken from the picture
// without copying it.
struct RgbView {
    const RgbImage* image;
};

} // namespace ovrano::faced::faced_view

namespace dlib {
template <> struct image_traits<ovrano::faced::faced_view::RgbView> { using pixel_type = rgb_pixel; };
} // namespace dlib

namespace ovrano::faced {

namespace faced_view {
inline long num_rows(const RgbView& view) {
    return view.image->height;
}
inline long num_columns(const RgbView& view) {
    return view.image->width;
}
inline const void* image_data(const RgbView& view) {
    return view.image->pixels.data();
}
inline long width_step(const RgbView& view) {
    return view.image->width * 3L;
}
} // namespace faced_view

namespace {

// The detector runs on a copy whose longer side is at most this long: enough for faces down to about
// a tenth of the picture, and it keeps a detection of a large photo fast.
constexpr double kDetectionLongSide = 1000;
// Pictures shorter than this are searched again at twice their size when nothing is found, so that
// small faces reach the detector's window (about 80 px).
constexpr double kSmallLongSide = 500;
// When nothing is found, the detector tries again with this much border (of each side) around the
// picture: a face that fills the whole picture lacks the margin the detector's window expects.
constexpr double kRetryBorder = 0.3;
// Face chip padding that the descriptor network was trained with.
constexpr double kChipPadding = 0.25;

using RgbMatrix = dlib::matrix<dlib::rgb_pixel>;
using GrayMatrix = dlib::matrix<unsigned char>;

// The detector reads a grey copy: a quarter faster than colour, and as accurate on our photos.
struct Scaled {
    GrayMatrix image;
    double scale = 1; // scaled = original * scale
    long offsetX = 0; // border added left and above, in scaled pixels
    long offsetY = 0;
};

Scaled ScaleForDetection(const RgbImage& image) {
    const double longSide = std::max(image.width, image.height);
    Scaled result;
    if (longSide > kDetectionLongSide) {
        result.scale = kDetectionLongSide / longSide;
    }
    const faced_view::RgbView view{&image};
    if (result.scale == 1) {
        dlib::assign_image(result.image, view);
    } else {
        RgbMatrix resized(std::max(1L, std::lround(image.height * result.scale)),
                          std::max(1L, std::lround(image.width * result.scale)));
        dlib::resize_image(view, resized);
        dlib::assign_image(result.image, resized);
    }
    return result;
}

Scaled Enlarge(const Scaled& scaled) {
    Scaled result;
    result.scale = scaled.scale * 2;
    result.image.set_size(scaled.image.nr() * 2, scaled.image.nc() * 2);
    dlib::resize_image(scaled.image, result.image);
    return result;
}

// The scaled picture inside a plain grey border, shrunk again if the border made it too large.
Scaled AddBorder(const Scaled& scaled) {
    const long rows = scaled.image.nr();
    const long cols = scaled.image.nc();
    const long border = std::lround(std::max(rows, cols) * kRetryBorder);
    GrayMatrix framed(rows + 2 * border, cols + 2 * border);
    framed = 128;
    dlib::set_subm(framed, dlib::rectangle(border, border, border + cols - 1, border + rows - 1)) =
        scaled.image;

    Scaled result;
    const double factor = std::min(1.0, kDetectionLongSide / std::max(framed.nr(), framed.nc()));
    result.scale = scaled.scale * factor;
    result.offsetX = std::lround(border * factor);
    result.offsetY = std::lround(border * factor);
    if (factor == 1) {
        result.image = std::move(framed);
    } else {
        result.image.set_size(std::lround(framed.nr() * factor), std::lround(framed.nc() * factor));
        dlib::resize_image(framed, result.image);
    }
    return result;
}

dlib::rectangle ToRectangle(const FaceBox& box) {
    return dlib::rectangle(box.left, box.top, box.left + box.width - 1, box.top + box.height - 1);
}

} // namespace

struct FaceModels::Impl {
    dlib::frontal_face_detector detector;
    dlib::shape_predictor landmarks;
    FaceNetwork network;
};

FaceModels::FaceModels(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FaceModels::~FaceModels() = default;

namespace {

Expected<dlib::shape_predictor> LoadLandmarks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Failure{"cannot open the landmark model " + path};
    }
    dlib::shape_predictor landmarks;
    try {
        dlib::deserialize(landmarks, in);
    } catch (const std::exception& error) {
        return Failure{path + " is not a dlib landmark model: " + error.what()};
    }
    if (landmarks.num_parts() != 68 && landmarks.num_parts() != 5) {
        return Failure{path + " is neither a 68- nor a 5-point landmark model"};
    }
    return landmarks;
}

} // namespace

Expected<std::shared_ptr<const FaceModels>> FaceModels::Load(const std::string& landmarksPath,
                                                             const WeightFiles& weights) {
    // The three parts take about as long each (the detector is decoded from text); they load side by side.
    auto landmarksLoading =
        std::async(std::launch::async, [&landmarksPath] { return LoadLandmarks(landmarksPath); });
    auto detectorLoading = std::async(std::launch::async, [] { return dlib::get_frontal_face_detector(); });
    auto tensors = LoadWeights(DefaultFileSystem(), weights);
    auto network = tensors ? FaceNetwork::Create(*tensors) : Expected<FaceNetwork>(Failure{tensors.Error()});
    dlib::frontal_face_detector detector = detectorLoading.get();
    auto landmarks = landmarksLoading.get();
    if (!tensors) {
        return Failure{tensors.Error()};
    }
    if (!network) {
        return Failure{weights.weightsPath + ": " + network.Error()};
    }
    if (!landmarks) {
        return Failure{landmarks.Error()};
    }
    // Braces: clang does not yet build an aggregate from parentheses.
    auto impl = std::make_unique<Impl>(Impl{std::move(detector), std::move(*landmarks), std::move(*network)});
    return std::make_shared<const FaceModels>(std::move(impl));
}

namespace {

class DlibFaceEngine : public FaceEngine {
public:
    explicit DlibFaceEngine(std::shared_ptr<const FaceModels> models)
        : m_models(std::move(models)), m_detector(m_models->Get().detector),
          m_network(m_models->Get().network) {}

    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        if (image.width <= 0 || image.height <= 0) {
            return {};
        }
        const Scaled scaled = ScaleForDetection(image);
        std::vector<DetectedFace> faces = Detect(scaled, image);
        if (faces.empty() && std::max(image.width, image.height) < kSmallLongSide) {
            faces = Detect(Enlarge(scaled), image);
        }
        if (faces.empty()) {
            faces = Detect(AddBorder(scaled), image);
        }
        std::stable_sort(faces.begin(), faces.end(), [](const DetectedFace& a, const DetectedFace& b) {
            return a.box.Area() > b.box.Area();
        });
        return faces;
    }

    FaceDescriptor Describe(const RgbImage& image, const FaceBox& box) override {
        const faced_view::RgbView view{&image};
        const dlib::full_object_detection shape = m_models->Get().landmarks(view, ToRectangle(box));
        RgbMatrix chip;
        dlib::extract_image_chip(view, dlib::get_face_chip_details(shape, kFaceChipSize, kChipPadding), chip);
        return m_network.Describe(chip);
    }

private:
    std::vector<DetectedFace> Detect(const Scaled& scaled, const RgbImage& original) {
        std::vector<dlib::rect_detection> found;
        m_detector(scaled.image, found);
        std::vector<DetectedFace> faces;
        for (const dlib::rect_detection& detection : found) {
            const dlib::rectangle& r = detection.rect;
            DetectedFace face;
            face.box.left = std::lround((r.left() - scaled.offsetX) / scaled.scale);
            face.box.top = std::lround((r.top() - scaled.offsetY) / scaled.scale);
            face.box.width = std::max(1L, std::lround(r.width() / scaled.scale));
            face.box.height = std::max(1L, std::lround(r.height() / scaled.scale));
            face.score = detection.detection_confidence;
            // A face found only in the border is no face of the picture.
            if (face.box.left + face.box.width > 0 && face.box.top + face.box.height > 0 &&
                face.box.left < original.width && face.box.top < original.height) {
                faces.push_back(face);
            }
        }
        return faces;
    }

    std::shared_ptr<const FaceModels> m_models;
    dlib::frontal_face_detector m_detector;
    FaceNetwork m_network;
};

} // namespace

std::unique_ptr<FaceEngine> MakeDlibFaceEngine(std::shared_ptr<const FaceModels> models) {
    return std::make_unique<DlibFaceEngine>(std::move(models));
}

} // namespace ovrano::faced
