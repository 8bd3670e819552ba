// The real engine: dlib's HOG frontal face detector, backed by the SSD MobileNet v1 detector for the
// pictures in which HOG is sure of no face and by the optional BlazeFace detector where neither finds
// one, 68-point landmarks for alignment (face-api's network, or a dlib model on request), and one of the
// descriptors of describe/: the faceplugin ONNX network (the service's default) or dlib's ResNet.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/ModelCatalogue.h"
#include "faced/engine/SideWork.h"
#include "faced/engine/WeightFile.h"
#include "faced/engine/describe/OnnxDescriptor.h"
#include "platform/Expected.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ovrano::faced {

// The dlib landmark model that Debian's libdlib-data installs (its training data excludes commercial
// use, so it is no default).
inline constexpr char kDlibLandmarksPath[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Where the landmarks come from: the network's weight files (LandmarkWeightFiles), or the path of a dlib
// shape predictor file (68 or 5 points).
using LandmarkSource = std::variant<WeightFiles, std::string>;

// The descriptor: dlib's ResNet from face-api's weight files (FaceApiWeightFiles), or the faceplugin
// network of its ONNX file (FacepluginModelFile).
using DescriptorSource = std::variant<WeightFiles, ModelFile>;

// The loaded models, read-only once loaded and shared by every engine of the process.
class FaceModels {
public:
    // Loads the landmarks, the descriptor and, when given, the SSD detector's weights and the BlazeFace
    // detector's model (checking their digests; read through fileSystem). Fails with a message that
    // names the file at fault, or when the descriptor cannot align by the landmark model's points (the
    // faceplugin network needs 68), except for the two optional detectors: the engines do without them,
    // and SsdUnavailable() and BlazeFaceUnavailable() say why.
    static Expected<std::shared_ptr<const FaceModels>>
    Load(FileSystem& fileSystem, const LandmarkSource& landmarks, const DescriptorSource& descriptor,
         const std::optional<WeightFiles>& ssdWeights,
         const std::optional<WeightFiles>& blazeFaceFiles = std::nullopt);

    // The models themselves; defined where the engine uses them.
    struct Impl;
    explicit FaceModels(std::unique_ptr<Impl> impl);
    ~FaceModels();
    const Impl& Get() const { return *m_impl; }
    // Empty when the SSD detector is loaded; otherwise why it is not.
    const std::string& SsdUnavailable() const;
    // Empty when the BlazeFace detector is loaded; otherwise why it is not.
    const std::string& BlazeFaceUnavailable() const;
    // The kind of descriptor the engines make.
    DescriptorKind Describer() const;

private:
    std::unique_ptr<Impl> m_impl;
};

// The search for small faces in tiles of a large picture starts no tile once it has spent this much
// processor time (see TileBudget), so that a large picture without a face is answered in bounded time.
inline constexpr std::chrono::milliseconds kSmallFaceBudget{4000};

// A detection starts no further detector and no further retry once it has spent this much processor
// time, its side threads' included (see DetectionBudget): above what any upright face of the conditions
// bench needs, so that the bound only stops pictures that would hold an engine for seconds.
inline constexpr std::chrono::milliseconds kDetectionCpuBudget{8000};

// An engine with its own detector and network (neither may serve two threads at once) over the shared
// models. A zero small-face budget leaves out the search in tiles; a zero detection budget bounds
// nothing. The tile search keeps to the smaller of its own budget and what is left of the detection's.
// The side work of its detections runs on sideWork, which the engines of a service share; without one
// the engine makes its own (SideWork::kJobsPerDetection threads, for as long as it lives).
std::unique_ptr<FaceEngine>
MakeDlibFaceEngine(std::shared_ptr<const FaceModels> models,
                   std::chrono::milliseconds smallFaceBudget = kSmallFaceBudget,
                   std::chrono::milliseconds detectionBudget = kDetectionCpuBudget,
                   std::shared_ptr<SideWork> sideWork = nullptr);

} // namespace ovrano::faced
