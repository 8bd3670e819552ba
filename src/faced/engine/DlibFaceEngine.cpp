#include "faced/engine/DlibFaceEngine.h"

#include "faced/engine/BlazeFaceDetector.h"
#include "faced/engine/FaceLandmarks.h"
#include "faced/engine/FaceMeasure.h"
#include "faced/engine/FaceNetwork.h"
#include "faced/engine/FaceQuality.h"
#include "faced/engine/NetRunner.h"
#include "faced/engine/SsdDetector.h"
#include "faced/engine/TileSearch.h"
#include "faced/engine/align/DlibChip.h"
#include "faced/engine/describe/DlibDescriptor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <exception>
#include <future>
#include <istream>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <streambuf>
#include <utility>

namespace ovrano::faced::faced_view {

// An RgbImage seen as a read-only dlib image, so that landmarks and chips are taken from the picture
// without copying it.
struct RgbView {
    const RgbImage* image;
};

} // namespace ovrano::faced::faced_view

namespace dlib {
template <> struct image_traits<ovrano::faced::faced_view::RgbView> { using pixel_type = rgb_pixel; };
} // namespace dlib

namespace ovrano::faced {

namespace faced_view {
inline long num_rows(const RgbView& view) {
    return view.image->height;
}
inline long num_columns(const RgbView& view) {
    return view.image->width;
}
inline const void* image_data(const RgbView& view) {
    return view.image->pixels.data();
}
inline long width_step(const RgbView& view) {
    return view.image->width * 3L;
}
} // namespace faced_view

namespace {

// The detector runs on a copy whose longer side is at most this long: enough for faces down to about
// a tenth of the picture, and it keeps a detection of a large photo fast.
constexpr double kDetectionLongSide = 1000;
// Pictures shorter than this are searched again at twice their size when nothing is found, so that
// small faces reach the detector's window (about 80 px).
constexpr double kSmallLongSide = 500;
// When nothing is found, the detector tries again with this much border (of each side) around the
// picture: a face that fills the whole picture lacks the margin the detector's window expects. Such a
// face is large, so the framed copy need not be: at most this long, a fourth of the upright search.
constexpr double kRetryBorder = 0.3;
constexpr double kBorderLongSide = 500;
// The turned searches read a copy at most this long: half the work of the upright search each, for
// faces down to about a ninth of the picture.
constexpr double kTurnedLongSide = 700;
// A face the detector scores below this does not end the search: the detector also finds faces upside
// down or sideways, with low scores, so the other turns are searched, and the turn with the highest
// score wins.
constexpr double kSureScore = 0.3;
// Quarter turns clockwise in the order they are tried after the picture as it is.
constexpr int kTurns[] = {1, 3, 2};
// The SSD detector's faces count from this probability on. Its boxes are taller than HOG's square ones
// and sit higher on the face; the landmark model fits best in a box like HOG's, measured on the photos
// both detectors find: a square of this share of the geometric mean of the SSD box's sides, centred
// this share of its height lower.
constexpr float kSsdMinScore = 0.5f;
// The SSD detector misses a face that is blurred by more than about 2% of its width in the network's
// input, or that is upscaled into the input from a small picture: it searches again with the picture
// in a corner of a larger canvas (these times its longer side), which makes the face smaller there.
constexpr double kSsdMargins[] = {1, 2, 4};
// The BlazeFace detector's faces count from this probability on: it scores pictures whose faces are
// covered up to 0.62, faces it alone finds in low light from 0.71 on (labelled and sample photos).
constexpr float kBlazeFaceMinScore = 0.7f;
constexpr double kSsdToHogSide = 0.967;
constexpr double kSsdToHogDown = 0.065;
// The HOG detector's smallest face, in pixels of its input.
constexpr double kHogSmallestFace = 80;
// A tile whose brightness spreads less than this (standard deviation, grey levels) holds no face.
constexpr double kFlatSpread = 2;
// The chip on which the landmarks are fitted a second time: wide enough around the face for the box.
constexpr unsigned long kLevelChipSize = 200;
constexpr double kLevelChipPadding = 0.5;

using RgbMatrix = dlib::matrix<dlib::rgb_pixel>;
using GrayMatrix = dlib::matrix<unsigned char>;

// The detector reads a grey copy: a quarter faster than colour, and as accurate on our photos.
struct Scaled {
    GrayMatrix image;
    double scale = 1; // scaled = original * scale
};

Scaled ScaleForDetection(const RgbImage& image) {
    const double longSide = std::max(image.width, image.height);
    Scaled result;
    if (longSide > kDetectionLongSide) {
        result.scale = kDetectionLongSide / longSide;
    }
    const faced_view::RgbView view{&image};
    if (result.scale == 1) {
        dlib::assign_image(result.image, view);
    } else {
        RgbMatrix resized(std::max(1L, std::lround(image.height * result.scale)),
                          std::max(1L, std::lround(image.width * result.scale)));
        dlib::resize_image(view, resized);
        dlib::assign_image(result.image, resized);
    }
    return result;
}

// The copy shrunk further, when it is longer than longSide.
Scaled Reduce(const Scaled& scaled, double longSide) {
    const double factor = longSide / std::max(scaled.image.nr(), scaled.image.nc());
    if (factor >= 1) {
        return scaled;
    }
    Scaled result;
    result.scale = scaled.scale * factor;
    result.image.set_size(std::max(1L, std::lround(scaled.image.nr() * factor)),
                          std::max(1L, std::lround(scaled.image.nc() * factor)));
    dlib::resize_image(scaled.image, result.image);
    return result;
}

// Where a point of a width x height picture lands when the picture is turned clockwise by `quarters`
// quarter turns, and back.
dlib::dpoint Turned(dlib::dpoint p, int quarters, double width, double height) {
    switch (quarters) {
    case 1:
        return {height - p.y(), p.x()};
    case 2:
        return {width - p.x(), height - p.y()};
    case 3:
        return {p.y(), width - p.x()};
    default:
        return p;
    }
}

dlib::dpoint Unturned(dlib::dpoint p, int quarters, double width, double height) {
    switch (quarters) {
    case 1:
        return {p.y(), height - p.x()};
    case 2:
        return {width - p.x(), height - p.y()};
    case 3:
        return {width - p.y(), p.x()};
    default:
        return p;
    }
}

// A rectangle (edges at pixel boundaries) through either mapping: its corners, re-sorted.
template <typename Map> dlib::drectangle MapRectangle(const dlib::drectangle& r, Map map) {
    const dlib::dpoint a = map(dlib::dpoint(r.left(), r.top()));
    const dlib::dpoint b = map(dlib::dpoint(r.right() + 1, r.bottom() + 1));
    return dlib::drectangle(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()) - 1,
                            std::max(a.y(), b.y()) - 1);
}

// The picture turned clockwise by `quarters` quarter turns; `region` (in the unturned picture's pixels)
// limits what is copied, pixels outside the picture are black.
template <typename Image, typename Pixel = typename dlib::image_traits<Image>::pixel_type>
dlib::matrix<Pixel> TurnClockwise(const Image& in, int quarters, const dlib::rectangle& region) {
    const dlib::const_image_view<Image> source(in);
    const long width = region.width();
    const long height = region.height();
    const bool sideways = quarters % 2 == 1;
    dlib::matrix<Pixel> out(sideways ? width : height, sideways ? height : width);
    for (long v = 0; v < out.nr(); ++v) {
        for (long u = 0; u < out.nc(); ++u) {
            const dlib::dpoint p = Unturned(dlib::dpoint(u + 0.5, v + 0.5), quarters, width, height);
            const long x = region.left() + static_cast<long>(std::floor(p.x()));
            const long y = region.top() + static_cast<long>(std::floor(p.y()));
            if (x >= 0 && y >= 0 && x < source.nc() && y < source.nr()) {
                out(v, u) = source[y][x];
            } else {
                dlib::assign_pixel(out(v, u), 0);
            }
        }
    }
    return out;
}

// A copy of the detector that builds at most `levels` levels of its picture pyramid: it finds the faces
// of the larger sizes only, in less time.
dlib::frontal_face_detector WithLevels(const dlib::frontal_face_detector& detector, int levels) {
    dlib::frontal_face_detector::image_scanner_type scanner;
    scanner.copy_configuration(detector.get_scanner());
    scanner.set_max_pyramid_levels(static_cast<unsigned long>(levels));
    std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
    for (unsigned long i = 0; i < detector.num_detectors(); ++i) {
        weights.push_back(detector.get_w(i));
    }
    return dlib::frontal_face_detector(scanner, detector.get_overlap_tester(), weights);
}

dlib::rectangle ToRectangle(const FaceBox& box) {
    return dlib::rectangle(box.left, box.top, box.left + box.width - 1, box.top + box.height - 1);
}

} // namespace

struct FaceModels::Impl {
    dlib::frontal_face_detector detector;
    FaceLandmarks landmarks;
    std::unique_ptr<const Descriptor> descriptor; // each engine describes with a Copy
    std::optional<SsdDetector> ssd;
    std::string ssdUnavailable;
    std::optional<BlazeFaceDetector> blazeFace;
    std::string blazeFaceUnavailable;
};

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
        return Failure{"cannot open the landmark model " + path};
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

namespace {

// From between the eyes to the middle of the mouth (68-point model) or to the nose (5-point model).
double EyeToMouth(const dlib::full_object_detection& shape) {
    const auto mean = [&shape](unsigned long first, unsigned long last) {
        dlib::dpoint sum(0, 0);
        for (unsigned long i = first; i <= last; ++i) {
            sum += shape.part(i);
        }
        return sum / static_cast<double>(last - first + 1);
    };
    if (shape.num_parts() == 68) {
        return dlib::length(mean(36, 47) - mean(48, 67));
    }
    return dlib::length(mean(0, 3) - dlib::dpoint(shape.part(4)));
}

// A face as the descriptors read it, over the pixels of a dlib image.
template <typename Image> UprightFace Seen(const Image& image, const dlib::full_object_detection& shape) {
    // The image's own functions, found by argument lookup for our views, and dlib's for its matrices.
    using dlib::image_data;
    using dlib::num_columns;
    using dlib::num_rows;
    using dlib::width_step;
    UprightFace face{static_cast<const std::uint8_t*>(image_data(image)),
                     num_columns(image),
                     num_rows(image),
                     width_step(image),
                     {}};
    for (unsigned long i = 0; i < shape.num_parts(); ++i) {
        face.landmarks.push_back(
            {static_cast<double>(shape.part(i).x()), static_cast<double>(shape.part(i).y())});
    }
    return face;
}

// A face in the pixels of the (possibly turned) reduced copy that was searched.
struct Candidate {
    dlib::drectangle rect;
    double score = 0;
    double size = 0;
};

// Which face of which picture an aligned chip belongs to.
struct AlignedKey {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    long left = 0;
    long top = 0;
    long boxWidth = 0;
    long boxHeight = 0;
    int orientation = 0;

    bool operator==(const AlignedKey&) const = default;
};

struct AlignedFace {
    AlignedKey key;
    RgbMatrix chip;
    std::vector<dlib::dpoint> parts;   // in the chip's pixels
    dlib::full_object_detection shape; // in the pixels of the picture turned upright
};

class DlibFaceEngine : public FaceEngine {
public:
    DlibFaceEngine(std::shared_ptr<const FaceModels> models, std::chrono::milliseconds smallFaceBudget)
        : m_models(std::move(models)), m_smallFaceBudget(smallFaceBudget),
          m_detector(m_models->Get().detector), m_turnDetectors{m_detector, m_detector, m_detector,
                                                                m_detector},
          m_descriptor(m_models->Get().descriptor->Copy()) {}

    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        // A new picture may sit where the last one did.
        m_aligned.reset();
        if (image.width <= 0 || image.height <= 0) {
            return {};
        }
        const Scaled scaled = ScaleForDetection(image);
        const bool small = std::max(image.width, image.height) < kSmallLongSide;
        std::vector<DetectedFace> faces;
        // A box mostly outside the picture is no face of it, however the detector scores it; nor is one
        // larger than the picture that the detector is unsure of.
        const auto outside = [&image](const DetectedFace& face) {
            return MostlyOutside(face.box, image.width, image.height) ||
                   ImplausiblyLarge(face.box, face.score, image.width, image.height);
        };
        double bestScore = -std::numeric_limits<double>::infinity();
        // Takes the faces of a turn that scores better than those so far; true once one is sure. Boxes
        // that are no faces do not count, so that the search goes on to the other detectors.
        const auto consider = [&](const std::vector<Candidate>& found, const Scaled& searched, int quarters) {
            std::vector<DetectedFace> turnFaces = ToFaces(found, searched, quarters);
            std::erase_if(turnFaces, outside);
            if (!turnFaces.empty()) {
                const double score = std::max_element(turnFaces.begin(), turnFaces.end(),
                                                      [](const DetectedFace& a, const DetectedFace& b) {
                                                          return a.score < b.score;
                                                      })
                                         ->score;
                if (score > bestScore) {
                    bestScore = score;
                    faces = std::move(turnFaces);
                }
            }
            return bestScore >= kSureScore;
        };
        if (!consider(Detect(m_detector, scaled.image, 1, 0), scaled, 0)) {
            // The turns, on a smaller copy, side by side: each search has its own detector.
            const Scaled reduced = Reduce(scaled, kTurnedLongSide);
            std::array<GrayMatrix, 4> turned;
            std::array<std::future<std::vector<Candidate>>, 4> plain;
            for (const int quarters : kTurns) {
                plain[quarters] = std::async(std::launch::async, [this, &reduced, &turned, quarters] {
                    turned[quarters] = TurnClockwise(reduced.image, quarters, dlib::get_rect(reduced.image));
                    return Detect(m_turnDetectors[quarters], turned[quarters], 1, 0);
                });
            }
            std::array<std::vector<Candidate>, 4> found;
            for (const int quarters : kTurns) {
                found[quarters] = plain[quarters].get();
            }
            bool sure = false;
            for (const int quarters : kTurns) {
                sure = sure || consider(found[quarters], reduced, quarters);
            }
            // The slower retries only when no turn as it is has a face the detector is sure of.
            sure = sure || consider(Retry(scaled.image, small), scaled, 0);
            for (const int quarters : kTurns) {
                sure = sure || consider(Retry(turned[quarters], small), reduced, quarters);
            }
            std::erase_if(faces, outside);
            // HOG misses blurred and small faces that the slower SSD detector finds upright.
            if (faces.empty()) {
                faces = FindBySsd(image);
                std::erase_if(faces, outside);
            }
            // Faces in strong low light reach neither.
            if (faces.empty()) {
                faces = FindByBlazeFace(image);
                std::erase_if(faces, outside);
            }
            // Faces too small for the search copy of a large picture, upright.
            if (faces.empty() && scaled.scale < 1 && m_smallFaceBudget > std::chrono::milliseconds::zero()) {
                faces = FindSmall(image, scaled.scale);
            }
        }
        std::erase_if(faces, outside);
        std::sort(faces.begin(), faces.end(), [&image](const DetectedFace& a, const DetectedFace& b) {
            return FaceBefore(a, b, image.width, image.height);
        });
        return faces;
    }

    static std::vector<DetectedFace> ToFaces(const std::vector<Candidate>& found, const Scaled& searched,
                                             int quarters) {
        const double width = static_cast<double>(searched.image.nc());
        const double height = static_cast<double>(searched.image.nr());
        std::vector<DetectedFace> faces;
        for (const Candidate& candidate : found) {
            const dlib::drectangle r = MapRectangle(candidate.rect, [&](dlib::dpoint p) {
                return Unturned(p, quarters, width, height) / searched.scale;
            });
            DetectedFace face;
            face.box.left = std::lround(r.left());
            face.box.top = std::lround(r.top());
            face.box.width = std::max(1L, std::lround(r.right() + 1 - r.left()));
            face.box.height = std::max(1L, std::lround(r.bottom() + 1 - r.top()));
            face.score = candidate.score;
            face.orientation = 90 * quarters;
            face.size = candidate.size / searched.scale;
            faces.push_back(face);
        }
        return faces;
    }

    DescriptorKind Describer() const override { return m_descriptor->Kind(); }

    FaceDescriptor Describe(const RgbImage& image, const DetectedFace& face) override {
        // The landmarks of the judgement's fit, on the picture turned upright again.
        const AlignedFace& aligned = Aligned(image, face);
        return WithUprightFace(image, face, [this, &aligned](const auto& upright, const dlib::rectangle&) {
            return m_descriptor->Describe(Seen(upright, aligned.shape));
        });
    }

    FaceQuality Judge(const RgbImage& image, const DetectedFace& face) override {
        FaceQuality quality = FaceEngine::Judge(image, face);
        quality.measured = true;
        quality.blockiness = Blockiness(image, face.box);
        const AlignedFace& aligned = Aligned(image, face);
        MeasureChip(aligned.chip, aligned.parts, quality);
        return quality;
    }

private:
    // The faces too small for the search copy: the picture at full size, then enlarged, in tiles that
    // four detectors search side by side; no tile is started once the small-face budget is spent. Each
    // sweep's detectors build only the pyramid levels of its faces; the tiles nearest the middle go first.
    std::vector<DetectedFace> FindSmall(const RgbImage& image, double searchScale) {
        TileBudget budget(m_smallFaceBudget, std::chrono::steady_clock::now());
        GrayMatrix grey;
        dlib::assign_image(grey, faced_view::RgbView{&image});
        std::vector<DetectedFace> faces;
        for (const TilePass& pass : SmallFacePasses(searchScale, kHogSmallestFace)) {
            std::vector<Tile> tiles = CoverWithTiles(grey.nc(), grey.nr(), pass.side, pass.overlap);
            MiddleFirst(tiles, grey.nc(), grey.nr());
            std::atomic<std::size_t> next{0};
            std::mutex found;
            const auto work = [&](dlib::frontal_face_detector& detector) {
                for (std::size_t i = next++;
                     i < tiles.size() && budget.MayStart(std::chrono::steady_clock::now()); i = next++) {
                    const auto started = ThreadProcessorTime();
                    const Tile& tile = tiles[i];
                    GrayMatrix part =
                        dlib::subm(grey, dlib::rectangle(tile.left, tile.top, tile.left + tile.width - 1,
                                                         tile.top + tile.height - 1));
                    if (dlib::stddev(dlib::matrix_cast<double>(part)) < kFlatSpread) {
                        budget.Spend(ThreadProcessorTime() - started);
                        continue;
                    }
                    if (pass.factor != 1) {
                        GrayMatrix enlarged(std::lround(part.nr() * pass.factor),
                                            std::lround(part.nc() * pass.factor));
                        dlib::resize_image(part, enlarged);
                        part = std::move(enlarged);
                    }
                    const std::vector<Candidate> candidates = Detect(detector, part, pass.factor, 0);
                    budget.Spend(ThreadProcessorTime() - started);
                    const std::lock_guard lock(found);
                    for (const Candidate& candidate : candidates) {
                        DetectedFace face;
                        face.box.left = tile.left + std::lround(candidate.rect.left());
                        face.box.top = tile.top + std::lround(candidate.rect.top());
                        face.box.width = std::max(1L, std::lround(candidate.rect.width()));
                        face.box.height = std::max(1L, std::lround(candidate.rect.height()));
                        face.score = candidate.score;
                        face.size = candidate.size;
                        faces.push_back(face);
                    }
                }
            };
            // A detector per thread (each keeps its own buffers), of the levels the sweep needs.
            std::array<dlib::frontal_face_detector, 4> detectors;
            for (dlib::frontal_face_detector& detector : detectors) {
                detector = WithLevels(m_detector, pass.levels);
            }
            std::array<std::future<void>, 3> helpers;
            for (std::size_t i = 0; i < helpers.size(); ++i) {
                helpers[i] = std::async(std::launch::async, [&, i] { work(detectors[i + 1]); });
            }
            work(detectors[0]);
            for (auto& helper : helpers) {
                helper.get();
            }
            if (!faces.empty()) {
                break;
            }
        }
        DropDuplicates(faces);
        return faces;
    }

    // The SSD detector's faces in the upright picture, in boxes like HOG's; none without the detector.
    std::vector<DetectedFace> FindBySsd(const RgbImage& image) const {
        const auto& models = m_models->Get();
        if (!models.ssd) {
            return {};
        }
        const faced_view::RgbView view{&image};
        std::vector<SsdFace> detections;
        for (const double margin : kSsdMargins) {
            detections = models.ssd->Detect(image, kSsdMinScore, margin);
            if (!detections.empty()) {
                break;
            }
        }
        std::vector<DetectedFace> faces;
        for (const SsdFace& found : detections) {
            const double width = found.right - found.left;
            const double height = found.bottom - found.top;
            const long side = std::max(1L, std::lround(kSsdToHogSide * std::sqrt(width * height)));
            const dlib::rectangle box = dlib::centered_rect(
                dlib::point(std::lround((found.left + found.right) / 2),
                            std::lround((found.top + found.bottom) / 2 + kSsdToHogDown * height)),
                side, side);
            DetectedFace face;
            face.box = {box.left(), box.top(), side, side};
            face.score = found.score;
            face.size = EyeToMouth(models.landmarks(view, box));
            faces.push_back(face);
        }
        return faces;
    }

    // The BlazeFace detector's faces in the upright picture, in boxes like HOG's; none without it.
    std::vector<DetectedFace> FindByBlazeFace(const RgbImage& image) const {
        const auto& models = m_models->Get();
        std::vector<DetectedFace> faces;
        if (models.blazeFace) {
            for (const BlazeFaceFace& found : models.blazeFace->Detect(image, kBlazeFaceMinScore)) {
                faces.push_back({LandmarkBox(found), found.score, 0, EyeToMouth(found)});
            }
        }
        return faces;
    }

    // The face's chip as the descriptor reads it and its landmarks in the chip's pixels, fitted once for
    // the judgement and the description of one face: kept until the next face or the next FindFaces.
    const AlignedFace& Aligned(const RgbImage& image, const DetectedFace& face) {
        const AlignedKey key{image.pixels.data(), image.width,    image.height,    face.box.left,
                             face.box.top,        face.box.width, face.box.height, face.orientation};
        if (m_aligned && m_aligned->key == key) {
            return *m_aligned;
        }
        m_aligned.reset();
        AlignedFace aligned{key, {}, {}, {}};
        WithUprightFace(image, face, [this, &aligned](const auto& upright, const dlib::rectangle& box) {
            const dlib::full_object_detection shape = Fit(upright, box);
            const dlib::chip_details details =
                dlib::get_face_chip_details(shape, kFaceChipSize, kChipPadding);
            ExtractChip(upright, details, aligned.chip);
            const dlib::point_transform_affine toChip = dlib::get_mapping_to_chip(details);
            for (unsigned long i = 0; i < shape.num_parts(); ++i) {
                aligned.parts.push_back(toChip(dlib::dpoint(shape.part(i))));
            }
            aligned.shape = shape;
            return 0;
        });
        m_aligned = std::move(aligned);
        return *m_aligned;
    }

    // Calls use(upright, box) with the face turned upright: the picture itself, or its surroundings of
    // the face turned, with enough margin for the padded chip at any tilt.
    template <typename Use>
    static auto WithUprightFace(const RgbImage& image, const DetectedFace& face, Use use)
        -> decltype(use(std::declval<const RgbMatrix&>(), std::declval<const dlib::rectangle&>())) {
        const faced_view::RgbView view{&image};
        const dlib::rectangle box = ToRectangle(face.box);
        if (face.orientation == 0) {
            return use(view, box);
        }
        const dlib::rectangle region(box.left() - box.width(), box.top() - box.height(),
                                     box.right() + box.width(), box.bottom() + box.height());
        const int quarters = face.orientation / 90;
        const RgbMatrix upright = TurnClockwise(view, quarters, region);
        const dlib::drectangle inRegion =
            MapRectangle(dlib::translate_rect(box, -region.tl_corner()), [&](dlib::dpoint p) {
                return Turned(p, quarters, static_cast<double>(region.width()),
                              static_cast<double>(region.height()));
            });
        return use(upright, dlib::rectangle(std::lround(inRegion.left()), std::lround(inRegion.top()),
                                            std::lround(inRegion.right()), std::lround(inRegion.bottom())));
    }

    // The landmarks of the face in the box.
    template <typename Image>
    dlib::full_object_detection Fit(const Image& image, const dlib::rectangle& box) const {
        const FaceLandmarks& landmarks = m_models->Get().landmarks;
        const dlib::full_object_detection first = landmarks(image, box);
        // The landmark model fits a level face best: a tilted face is fitted again, turned level by the
        // first fit.
        const dlib::chip_details level =
            dlib::get_face_chip_details(first, kLevelChipSize, kLevelChipPadding);
        RgbMatrix levelled;
        dlib::extract_image_chip(image, level, levelled);
        const dlib::point_transform_affine toChip = dlib::get_mapping_to_chip(level);
        const dlib::point_transform_affine fromChip = dlib::inv(toChip);
        const double scale = dlib::length(toChip(dlib::dpoint(1, 0)) - toChip(dlib::dpoint(0, 0)));
        const dlib::full_object_detection refit = landmarks(
            levelled, dlib::centered_rect(toChip(dlib::dcenter(box)), std::lround(box.width() * scale),
                                          std::lround(box.height() * scale)));
        std::vector<dlib::point> parts(refit.num_parts());
        for (unsigned long i = 0; i < refit.num_parts(); ++i) {
            parts[i] = fromChip(refit.part(i));
        }
        return dlib::full_object_detection(box, parts);
    }

    // The faces of a picture in which none was found as it is: at twice its size when it is small, and
    // inside a border.
    std::vector<Candidate> Retry(const GrayMatrix& picture, bool small) {
        std::vector<Candidate> found;
        if (small) {
            GrayMatrix enlarged(picture.nr() * 2, picture.nc() * 2);
            dlib::resize_image(picture, enlarged);
            found = Detect(m_detector, enlarged, 2, 0);
        }
        if (found.empty()) {
            const long rows = picture.nr();
            const long cols = picture.nc();
            const long border = std::lround(std::max(rows, cols) * kRetryBorder);
            GrayMatrix framed(rows + 2 * border, cols + 2 * border);
            framed = 128;
            dlib::set_subm(framed, dlib::rectangle(border, border, border + cols - 1, border + rows - 1)) =
                picture;
            const double factor = std::min(1.0, kBorderLongSide / std::max(framed.nr(), framed.nc()));
            if (factor == 1) {
                found = Detect(m_detector, framed, 1, border);
            } else {
                GrayMatrix shrunk(std::lround(framed.nr() * factor), std::lround(framed.nc() * factor));
                dlib::resize_image(framed, shrunk);
                found = Detect(m_detector, shrunk, factor, border * factor);
            }
            // A face found only in the border is no face of the picture.
            const dlib::drectangle inside(0, 0, cols - 1, rows - 1);
            std::erase_if(found,
                          [&inside](const Candidate& c) { return c.rect.intersect(inside).is_empty(); });
        }
        return found;
    }

    // Detections in `image`, a copy of the searched picture `factor` times its size with `offset`
    // pixels of border left and above; the results in the searched picture's pixels.
    std::vector<Candidate> Detect(dlib::frontal_face_detector& detector, const GrayMatrix& image,
                                  double factor, double offset) const {
        std::vector<dlib::rect_detection> detections;
        detector(image, detections);
        std::vector<Candidate> found;
        for (const dlib::rect_detection& detection : detections) {
            const dlib::drectangle r(detection.rect);
            Candidate candidate;
            candidate.rect = dlib::drectangle((r.left() - offset) / factor, (r.top() - offset) / factor,
                                              (r.right() + 1 - offset) / factor - 1,
                                              (r.bottom() + 1 - offset) / factor - 1);
            candidate.score = detection.detection_confidence;
            candidate.size = EyeToMouth(m_models->Get().landmarks(image, detection.rect)) / factor;
            found.push_back(candidate);
        }
        return found;
    }

    std::shared_ptr<const FaceModels> m_models;
    std::chrono::milliseconds m_smallFaceBudget;
    dlib::frontal_face_detector m_detector;
    std::array<dlib::frontal_face_detector, 4> m_turnDetectors; // by quarter turns; [0] unused
    std::unique_ptr<Descriptor> m_descriptor;
    std::optional<AlignedFace> m_aligned;
};

} // namespace

std::unique_ptr<FaceEngine> MakeDlibFaceEngine(std::shared_ptr<const FaceModels> models,
                                               std::chrono::milliseconds smallFaceBudget) {
    return std::make_unique<DlibFaceEngine>(std::move(models), smallFaceBudget);
}

} // namespace ovrano::faced
