// The HOG detector's faces: dlib's frontal face detector on a grey copy of the picture at most 1000 px
// long, as it is, then turned 90, 270 and 180 degrees on a smaller copy, then enlarged (a small picture)
// or framed in a border, until a search has a face the detector is sure of; the faces of that search
// are taken, or of the search with the best score if none was sure. All share one orientation.
#pragma once

#include "faced/engine/Detector.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/DlibImages.h"
#include "faced/engine/FaceLandmarks.h"
#include "faced/engine/SideWork.h"

#include <array>
#include <dlib/image_processing/frontal_face_detector.h>
#include <memory>
#include <vector>

namespace ovrano::faced {

// A face in the pixels of the (possibly turned) copy that was searched.
struct Candidate {
    dlib::drectangle rect;
    double score = 0;
    double size = 0;
};

// Detections in `image`, a copy of the searched picture `factor` times its size with `offset` pixels
// of border left and above; the results in the searched picture's pixels, sized by the landmarks.
std::vector<Candidate> HogSearch(dlib::frontal_face_detector& detector, const GrayMatrix& image,
                                 double factor, double offset, const FaceLandmarks& landmarks);

// A copy of the detector that builds at most `levels` levels of its picture pyramid: it finds the faces
// of the larger sizes only, in less time.
dlib::frontal_face_detector WithLevels(const dlib::frontal_face_detector& detector, int levels);

// The scale of the copy the search reads (searched = picture * scale; 1 for a picture short enough).
double HogSearchScale(const RgbImage& image);

class HogFaces : public Detector {
public:
    // Side searches run on sideWork.
    HogFaces(std::shared_ptr<const FaceModels> models, std::shared_ptr<SideWork> sideWork);
    std::vector<DetectedFace> Find(const RgbImage& image, DetectionBudget& budget) override;

private:
    // The faces of a picture in which none was found as it is: at twice its size when it is small, and
    // inside a border.
    std::vector<Candidate> Retry(dlib::frontal_face_detector& detector, const GrayMatrix& picture,
                                 bool small) const;
    std::vector<Candidate> Detect(dlib::frontal_face_detector& detector, const GrayMatrix& image,
                                  double factor, double offset) const;

    std::shared_ptr<const FaceModels> m_models;
    std::shared_ptr<SideWork> m_sideWork;
    dlib::frontal_face_detector m_detector;
    std::array<dlib::frontal_face_detector, 4> m_turnDetectors; // by quarter turns; [0] unused
};

} // namespace ovrano::faced
