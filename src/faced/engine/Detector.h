// One detector of the engine's cascade, which tries its detectors in order and takes the faces of the
// first that finds any (DlibFaceEngine.cpp). A detector gives the faces of a picture in boxes like
// HOG's (square, tight on brows to chin, as the landmarks read them), each sized by the distance from
// between the eyes to the middle of the mouth; its thresholds and the adapter of its boxes are its own.
// One serves one thread at a time. It never fails: a picture without a face gives an empty list, and
// so does one whose search the detection's budget cut short (DetectionBudget::CutShort says which).
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/FaceQuality.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ovrano::faced {

// The processor time one detection may spend: the clock of the thread that made it, plus what the side
// threads working for it report with Spend. Processor time rather than the clock's, so that how much of
// a picture is searched does not depend on how busy the machine is. Every search but a detection's
// first asks MayStart before it starts. Spend is thread-safe; the rest belongs to the making thread.
class DetectionBudget {
public:
    // A zero limit bounds nothing.
    explicit DetectionBudget(std::chrono::nanoseconds limit);

    // Whether another search may start; a refusal is remembered (CutShort).
    bool MayStart();
    bool Bounded() const { return m_limit > std::chrono::nanoseconds::zero(); }
    // Processor time left of a bounded budget, never below zero.
    std::chrono::nanoseconds Remaining() const;
    // Adds processor time that a side thread spent for this detection.
    void Spend(std::chrono::nanoseconds processorTime);
    // Whether a search was left out because the budget was spent.
    bool CutShort() const { return m_cutShort; }

private:
    std::chrono::nanoseconds m_limit;
    std::chrono::nanoseconds m_startedAt;
    std::atomic<std::int64_t> m_sideTime{0};
    bool m_cutShort = false;
};

class Detector {
public:
    virtual ~Detector() = default;
    virtual std::vector<DetectedFace> Find(const RgbImage& image, DetectionBudget& budget) = 0;
};

// A box mostly outside the picture is no face of it, however the detector scores it; nor is one larger
// than the picture that the detector is unsure of.
inline bool NoFaceOf(const DetectedFace& face, int width, int height) {
    return MostlyOutside(face.box, width, height) || ImplausiblyLarge(face.box, face.score, width, height);
}

} // namespace ovrano::faced
