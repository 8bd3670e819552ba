// The optional BlazeFace detector's faces in the upright picture, in boxes like HOG's (LandmarkBox): it
// finds faces in strong low light that neither HOG nor the SSD detector reaches. None without the
// detector (FaceModels::BlazeFaceUnavailable).
#pragma once

#include "faced/engine/Detector.h"
#include "faced/engine/DlibFaceEngine.h"

#include <memory>

namespace ovrano::faced {

class BlazeFaceFaces : public Detector {
public:
    explicit BlazeFaceFaces(std::shared_ptr<const FaceModels> models) : m_models(std::move(models)) {}
    std::vector<DetectedFace> Find(const RgbImage& image, DetectionBudget& budget) override;

private:
    std::shared_ptr<const FaceModels> m_models;
};

} // namespace ovrano::faced
