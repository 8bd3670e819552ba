// The SSD MobileNet v1 detector's faces in the upright picture, in boxes like HOG's: it finds blurred
// and small faces that HOG misses. None without the detector (FaceModels::SsdUnavailable).
#pragma once

#include "faced/engine/Detector.h"
#include "faced/engine/DlibFaceEngine.h"

#include <memory>

namespace ovrano::faced {

class SsdFaces : public Detector {
public:
    explicit SsdFaces(std::shared_ptr<const FaceModels> models) : m_models(std::move(models)) {}
    std::vector<DetectedFace> Find(const RgbImage& image, DetectionBudget& budget) override;

private:
    std::shared_ptr<const FaceModels> m_models;
};

} // namespace ovrano::faced
