#include "faced/engine/DlibFaceEngine.h"

#include "faced/engine/BlazeFaceFaces.h"
#include "faced/engine/Detector.h"
#include "faced/engine/DlibImages.h"
#include "faced/engine/FaceMeasure.h"
#include "faced/engine/FaceModelsImpl.h"
#include "faced/engine/FaceNetwork.h"
#include "faced/engine/FaceQuality.h"
#include "faced/engine/HogFaces.h"
#include "faced/engine/SmallFaces.h"
#include "faced/engine/SsdFaces.h"
#include "faced/engine/align/DlibChip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ovrano::faced {

namespace {

// The chip on which the landmarks are fitted a second time: wide enough around the face for the box.
constexpr unsigned long kLevelChipSize = 200;
constexpr double kLevelChipPadding = 0.5;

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
    DlibFaceEngine(std::shared_ptr<const FaceModels> models, std::chrono::milliseconds smallFaceBudget,
                   std::chrono::milliseconds detectionBudget, std::shared_ptr<SideWork> sideWork)
        : m_models(std::move(models)), m_descriptor(m_models->Get().descriptor->Copy()),
          m_detectionBudget(detectionBudget) {
        if (!sideWork) {
            sideWork = std::make_shared<SideWork>(SideWork::kJobsPerDetection);
        }
        // HOG first, at every turn; then, upright, the detectors of what HOG misses: blurred and small
        // faces (SSD), faces in strong low light (BlazeFace), faces too small for HOG's search copy.
        m_detectors.push_back(std::make_unique<HogFaces>(m_models, sideWork));
        if (m_models->Get().ssd) {
            m_detectors.push_back(std::make_unique<SsdFaces>(m_models));
        }
        if (m_models->Get().blazeFace) {
            m_detectors.push_back(std::make_unique<BlazeFaceFaces>(m_models));
        }
        if (smallFaceBudget > std::chrono::milliseconds::zero()) {
            m_detectors.push_back(std::make_unique<SmallFaces>(m_models, smallFaceBudget, sideWork));
        }
    }

    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        // A new picture may sit where the last one did.
        m_aligned.reset();
        m_cutShort = false;
        if (image.width <= 0 || image.height <= 0) {
            return {};
        }
        DetectionBudget budget(m_detectionBudget);
        std::vector<DetectedFace> faces;
        for (const std::unique_ptr<Detector>& detector : m_detectors) {
            if (detector != m_detectors.front() && !budget.MayStart()) {
                break;
            }
            faces = detector->Find(image, budget);
            std::erase_if(faces, [&image](const DetectedFace& face) {
                return NoFaceOf(face, image.width, image.height);
            });
            if (!faces.empty()) {
                break;
            }
        }
        std::sort(faces.begin(), faces.end(), [&image](const DetectedFace& a, const DetectedFace& b) {
            return FaceBefore(a, b, image.width, image.height);
        });
        m_cutShort = faces.empty() && budget.CutShort();
        return faces;
    }

    bool SearchCutShort() const override { return m_cutShort; }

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

    std::shared_ptr<const FaceModels> m_models;
    std::vector<std::unique_ptr<Detector>> m_detectors;
    std::unique_ptr<Descriptor> m_descriptor;
    std::optional<AlignedFace> m_aligned;
    std::chrono::milliseconds m_detectionBudget;
    bool m_cutShort = false;
};

} // namespace

std::unique_ptr<FaceEngine> MakeDlibFaceEngine(std::shared_ptr<const FaceModels> models,
                                               std::chrono::milliseconds smallFaceBudget,
                                               std::chrono::milliseconds detectionBudget,
                                               std::shared_ptr<SideWork> sideWork) {
    return std::make_unique<DlibFaceEngine>(std::move(models), smallFaceBudget, detectionBudget,
                                            std::move(sideWork));
}

} // namespace ovrano::faced
