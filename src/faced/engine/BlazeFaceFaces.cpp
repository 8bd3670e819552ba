#include "faced/engine/BlazeFaceFaces.h"

#include "faced/engine/FaceModelsImpl.h"

namespace ovrano::faced {

namespace {

// Its faces count from this probability on: it scores pictures whose faces are covered up to 0.62,
// faces it alone finds in low light from 0.71 on (labelled and sample photos).
constexpr float kBlazeFaceMinScore = 0.7f;

} // namespace

std::vector<DetectedFace> BlazeFaceFaces::Find(const RgbImage& image, DetectionBudget&) {
    const auto& models = m_models->Get();
    std::vector<DetectedFace> faces;
    if (models.blazeFace) {
        for (const BlazeFaceFace& found : models.blazeFace->Detect(image, kBlazeFaceMinScore)) {
            faces.push_back({LandmarkBox(found), found.score, 0, EyeToMouth(found)});
        }
    }
    return faces;
}

} // namespace ovrano::faced
