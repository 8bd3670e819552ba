// One detector of the engine's cascade, which tries its detectors in order and takes the faces of the
// first that finds any (DlibFaceEngine.cpp). A detector gives the faces of a picture in boxes like
// HOG's (square, tight on brows to chin, as the landmarks read them), each sized by the distance from
// between the eyes to the middle of the mouth; its thresholds and the adapter of its boxes are its own.
// One serves one thread at a time. It never fails: a picture without a face gives an empty list.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/FaceQuality.h"

#include <vector>

namespace ovrano::faced {

class Detector {
public:
    virtual ~Detector() = default;
    virtual std::vector<DetectedFace> Find(const RgbImage& image) = 0;
};

// A box mostly outside the picture is no face of it, however the detector scores it; nor is one larger
// than the picture that the detector is unsure of.
inline bool NoFaceOf(const DetectedFace& face, int width, int height) {
    return MostlyOutside(face.box, width, height) || ImplausiblyLarge(face.box, face.score, width, height);
}

} // namespace ovrano::faced
