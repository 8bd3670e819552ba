// What FaceModels holds, for the engine and its detectors (FaceModels.cpp loads it).
#pragma once

#include "faced/engine/BlazeFaceDetector.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/FaceLandmarks.h"
#include "faced/engine/SsdDetector.h"
#include "faced/engine/describe/Descriptor.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <memory>
#include <optional>
#include <string>

namespace ovrano::faced {

struct FaceModels::Impl {
    dlib::frontal_face_detector detector;
    FaceLandmarks landmarks;
    std::unique_ptr<const Descriptor> descriptor; // each engine describes with a Copy
    std::optional<SsdDetector> ssd;
    std::string ssdUnavailable;
    std::optional<BlazeFaceDetector> blazeFace;
    std::string blazeFaceUnavailable;
};

} // namespace ovrano::faced
