// The faces too small for the HOG search's copy of a large picture: the picture searched upright at
// full size, then enlarged, in tiles that four detectors search side by side; no tile is started once
// the budget of processor time is spent (see TileBudget). Each sweep's detectors build only the pyramid
// levels of its faces; the tiles nearest the middle go first. Nothing for a picture that the HOG search
// reads at full size already.
#pragma once

#include "faced/engine/Detector.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/SideWork.h"

#include <chrono>
#include <dlib/image_processing/frontal_face_detector.h>
#include <memory>

namespace ovrano::faced {

class SmallFaces : public Detector {
public:
    // The tiles are searched on the calling thread and three of sideWork's.
    SmallFaces(std::shared_ptr<const FaceModels> models, std::chrono::milliseconds budget,
               std::shared_ptr<SideWork> sideWork);
    std::vector<DetectedFace> Find(const RgbImage& image, DetectionBudget& detection) override;

private:
    std::shared_ptr<const FaceModels> m_models;
    std::chrono::milliseconds m_budget;
    std::shared_ptr<SideWork> m_sideWork;
    dlib::frontal_face_detector m_detector;
};

} // namespace ovrano::faced
