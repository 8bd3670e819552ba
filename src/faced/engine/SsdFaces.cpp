#include "faced/engine/SsdFaces.h"

#include "faced/engine/DlibImages.h"
#include "faced/engine/FaceModelsImpl.h"

#include <cmath>

namespace ovrano::faced {

namespace {

// Its faces count from this probability on.
constexpr float kSsdMinScore = 0.5f;
// The detector misses a face that is blurred by more than about 2% of its width in the network's
// input, or that is upscaled into the input from a small picture: it searches again with the picture
// in a corner of a larger canvas (these times its longer side), which makes the face smaller there.
constexpr double kSsdMargins[] = {1, 2, 4};
// Its boxes are taller than HOG's square ones and sit higher on the face; the landmark model fits best
// in a box like HOG's, measured on the photos both detectors find: a square of this share of the
// geometric mean of the SSD box's sides, centred this share of its height lower.
constexpr double kSsdToHogSide = 0.967;
constexpr double kSsdToHogDown = 0.065;

} // namespace

std::vector<DetectedFace> SsdFaces::Find(const RgbImage& image, DetectionBudget&) {
    const auto& models = m_models->Get();
    if (!models.ssd) {
        return {};
    }
    const faced_view::RgbView view{&image};
    std::vector<SsdFace> detections;
    for (const double margin : kSsdMargins) {
        detections = models.ssd->Detect(image, kSsdMinScore, margin);
        if (!detections.empty()) {
            break;
        }
    }
    std::vector<DetectedFace> faces;
    for (const SsdFace& found : detections) {
        const double width = found.right - found.left;
        const double height = found.bottom - found.top;
        const long side = std::max(1L, std::lround(kSsdToHogSide * std::sqrt(width * height)));
        const dlib::rectangle box = dlib::centered_rect(
            dlib::point(std::lround((found.left + found.right) / 2),
                        std::lround((found.top + found.bottom) / 2 + kSsdToHogDown * height)),
            side, side);
        DetectedFace face;
        face.box = {box.left(), box.top(), side, side};
        face.score = found.score;
        face.size = EyeToMouth(models.landmarks(view, box));
        faces.push_back(face);
    }
    return faces;
}

} // namespace ovrano::faced
