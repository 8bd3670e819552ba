#include "faced/engine/FaceModelsImpl.h"
#include "faced/engine/FaceNetwork.h"
#include "faced/engine/NetRunner.h"
#include "faced/engine/describe/DlibDescriptor.h"

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <exception>
#include <future>
#include <istream>
#include <span>
#include <streambuf>
#include <utility>

namespace ovrano::faced {

FaceModels::FaceModels(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FaceModels::~FaceModels() = default;

const std::string& FaceModels::SsdUnavailable() const {
    return m_impl->ssdUnavailable;
}

const std::string& FaceModels::BlazeFaceUnavailable() const {
    return m_impl->blazeFaceUnavailable;
}

DescriptorKind FaceModels::Describer() const {
    return m_impl->descriptor->Kind();
}

namespace {

// Reads a file of the file system as a stream, a buffer at a time, for dlib's deserialisers.
class ReadableFileBuffer : public std::streambuf {
public:
    explicit ReadableFileBuffer(ReadableFile& file) : m_file(file) {}

protected:
    int_type underflow() override {
        const std::uint64_t left = m_file.Size() - m_offset;
        if (left == 0) {
            return traits_type::eof();
        }
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
        if (m_file.ReadAt(m_offset, std::span(m_buffer.data(), count)) != FsStatus::kOk) {
            return traits_type::eof();
        }
        m_offset += count;
        char* begin = reinterpret_cast<char*>(m_buffer.data());
        setg(begin, begin, begin + count);
        return traits_type::to_int_type(*begin);
    }

private:
    ReadableFile& m_file;
    std::uint64_t m_offset = 0;
    std::array<std::uint8_t, 1 << 16> m_buffer{};
};

// Far above the 68-point model (about 100 MB).
constexpr std::size_t kMaxLandmarkModelBytes = std::size_t{1} << 30;

Expected<dlib::shape_predictor> LoadDlibLandmarks(FileSystem& fileSystem, const std::string& path) {
    const OpenedFile opened = fileSystem.OpenForReading(path, kMaxLandmarkModelBytes, AtLink::kFollow);
    if (opened.status != FsStatus::kOk) {
        return Failure{CannotOpen("the landmark model " + path, opened)};
    }
    ReadableFileBuffer buffer(*opened.file);
    std::istream in(&buffer);
    dlib::shape_predictor landmarks;
    try {
        dlib::deserialize(landmarks, in);
    } catch (const std::exception& error) {
        return Failure{path + " is not a dlib landmark model: " + error.what()};
    }
    if (landmarks.num_parts() != 68 && landmarks.num_parts() != 5) {
        return Failure{path + " is neither a 68- nor a 5-point landmark model"};
    }
    return landmarks;
}

Expected<FaceLandmarks> LoadLandmarks(FileSystem& fileSystem, const LandmarkSource& source) {
    if (const auto* path = std::get_if<std::string>(&source)) {
        auto predictor = LoadDlibLandmarks(fileSystem, *path);
        if (!predictor) {
            return Failure{predictor.Error()};
        }
        return FaceLandmarks(std::move(*predictor));
    }
    const WeightFiles& files = std::get<WeightFiles>(source);
    auto tensors = LoadWeights(fileSystem, files);
    if (!tensors) {
        return Failure{tensors.Error()};
    }
    auto network = LandmarkNetwork::Create(std::move(*tensors));
    if (!network) {
        return Failure{files.weightsPath + ": " + network.Error()};
    }
    return FaceLandmarks(std::move(*network));
}

} // namespace

namespace {

// The service runs a detection per core already, and the searches of one detection side by side.
// OpenBLAS's own threads on top of that only wait for work by yielding in a loop, which took about a
// third of a detection's processor time; each matrix product stays on the thread that asks for it.
// Where libblas.so.3 is another BLAS, nothing changes.
void KeepBlasOnCallingThreads() {
    using SetThreads = void (*)(int);
    if (const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) {
        set(1);
    }
}

// The optional BlazeFace detector, or why there is none.
std::pair<std::optional<BlazeFaceDetector>, std::string>
LoadBlazeFace(FileSystem& fileSystem, const std::optional<WeightFiles>& files) {
    if (!files) {
        return {std::nullopt, "no BlazeFace model given"};
    }
    auto model = LoadModel(fileSystem, *files);
    if (!model) {
        return {std::nullopt, model.Error()};
    }
    auto created = BlazeFaceDetector::Create(model->manifest, std::move(model->tensors));
    if (!created) {
        return {std::nullopt, files->manifestPath + ": " + created.Error()};
    }
    return {std::move(*created), ""};
}

// dlib's network from face-api's weight files, or the ONNX network of a model file.
Expected<std::unique_ptr<const Descriptor>> LoadDescriptor(FileSystem& fileSystem,
                                                           const DescriptorSource& source) {
    if (const auto* file = std::get_if<ModelFile>(&source)) {
        auto onnx = OnnxDescriptor::Load(fileSystem, *file);
        if (!onnx) {
            return Failure{onnx.Error()};
        }
        return std::unique_ptr<const Descriptor>(std::move(*onnx));
    }
    const WeightFiles& weights = std::get<WeightFiles>(source);
    auto tensors = LoadWeights(fileSystem, weights);
    if (!tensors) {
        return Failure{tensors.Error()};
    }
    auto network = FaceNetwork::Create(*tensors);
    if (!network) {
        return Failure{weights.weightsPath + ": " + network.Error()};
    }
    return std::unique_ptr<const Descriptor>(std::make_unique<DlibDescriptor>(std::move(*network)));
}

} // namespace

Expected<std::shared_ptr<const FaceModels>>
FaceModels::Load(FileSystem& fileSystem, const LandmarkSource& landmarkSource,
                 const DescriptorSource& descriptorSource, const std::optional<WeightFiles>& ssdWeights,
                 const std::optional<WeightFiles>& blazeFaceFiles) {
    KeepBlasOnCallingThreads();
    KeepNetworksOnCallingThreads();
    // The three parts take about as long each (the detector is decoded from text); they load side by side.
    auto landmarksLoading = std::async(std::launch::async, [&fileSystem, &landmarkSource] {
        return LoadLandmarks(fileSystem, landmarkSource);
    });
    auto detectorLoading = std::async(std::launch::async, [] { return dlib::get_frontal_face_detector(); });
    auto descriptor = LoadDescriptor(fileSystem, descriptorSource);
    std::optional<SsdDetector> ssd;
    std::string ssdUnavailable = "no SSD weights given";
    if (ssdWeights) {
        auto ssdTensors = LoadWeights(fileSystem, *ssdWeights);
        auto created = ssdTensors ? SsdDetector::Create(std::move(*ssdTensors))
                                  : Expected<SsdDetector>(Failure{ssdTensors.Error()});
        if (created) {
            ssd = std::move(*created);
            ssdUnavailable.clear();
        } else {
            ssdUnavailable = created.Error();
        }
    }
    auto blazeFace = LoadBlazeFace(fileSystem, blazeFaceFiles);
    dlib::frontal_face_detector detector = detectorLoading.get();
    auto landmarks = landmarksLoading.get();
    if (!descriptor) {
        return Failure{descriptor.Error()};
    }
    if (!landmarks) {
        return Failure{landmarks.Error()};
    }
    if (!(*descriptor)->ReadsLandmarks(landmarks->Points())) {
        return Failure{"the " + std::string(DescriptorName((*descriptor)->Kind())) +
                       " descriptor cannot align a face by " + std::to_string(landmarks->Points()) +
                       " landmarks; it needs 68"};
    }
    // Braces: clang does not yet build an aggregate from parentheses.
    auto impl = std::make_unique<Impl>(Impl{std::move(detector), std::move(*landmarks),
                                            std::move(*descriptor), std::move(ssd), std::move(ssdUnavailable),
                                            std::move(blazeFace.first), std::move(blazeFace.second)});
    return std::make_shared<const FaceModels>(std::move(impl));
}

} // namespace ovrano::faced
