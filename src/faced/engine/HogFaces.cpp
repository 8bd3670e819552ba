#include "faced/engine/HogFaces.h"

#include "faced/engine/FaceModelsImpl.h"
#include "faced/engine/TileSearch.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace ovrano::faced {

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

} // namespace

double HogSearchScale(const RgbImage& image) {
    const double longSide = std::max(image.width, image.height);
    return longSide > kDetectionLongSide ? kDetectionLongSide / longSide : 1;
}

std::vector<Candidate> HogSearch(dlib::frontal_face_detector& detector, const GrayMatrix& image,
                                 double factor, double offset, const FaceLandmarks& landmarks) {
    std::vector<dlib::rect_detection> detections;
    detector(image, detections);
    std::vector<Candidate> found;
    for (const dlib::rect_detection& detection : detections) {
        const dlib::drectangle r(detection.rect);
        Candidate candidate;
        candidate.rect =
            dlib::drectangle((r.left() - offset) / factor, (r.top() - offset) / factor,
                             (r.right() + 1 - offset) / factor - 1, (r.bottom() + 1 - offset) / factor - 1);
        candidate.score = detection.detection_confidence;
        candidate.size = EyeToMouth(landmarks(image, detection.rect)) / factor;
        found.push_back(candidate);
    }
    return found;
}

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

namespace {

// The detector reads a grey copy: a quarter faster than colour, and as accurate on our photos.
struct Scaled {
    GrayMatrix image;
    double scale = 1; // scaled = original * scale
};

Scaled ScaleForDetection(const RgbImage& image) {
    Scaled result;
    result.scale = HogSearchScale(image);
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

std::vector<DetectedFace> ToFaces(const std::vector<Candidate>& found, const Scaled& searched, int quarters) {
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

} // namespace

HogFaces::HogFaces(std::shared_ptr<const FaceModels> models, std::shared_ptr<SideWork> sideWork)
    : m_models(std::move(models)), m_sideWork(std::move(sideWork)),
      m_detector(m_models->Get().detector), m_turnDetectors{m_detector, m_detector, m_detector, m_detector} {}

std::vector<DetectedFace> HogFaces::Find(const RgbImage& image, DetectionBudget& budget) {
    const Scaled scaled = ScaleForDetection(image);
    const bool small = std::max(image.width, image.height) < kSmallLongSide;
    std::vector<DetectedFace> faces;
    const auto outside = [&image](const DetectedFace& face) {
        return NoFaceOf(face, image.width, image.height);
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
    // A side thread's search, with its processor time counted in the detection's budget.
    const auto counted = [&budget](auto search) {
        return [&budget, search]() mutable {
            const auto started = ThreadProcessorTime();
            std::vector<Candidate> found = search();
            budget.Spend(ThreadProcessorTime() - started);
            return found;
        };
    };
    if (!consider(Detect(m_detector, scaled.image, 1, 0), scaled, 0) && budget.MayStart()) {
        // The turns, on a smaller copy, side by side: each search has its own detector.
        const Scaled reduced = Reduce(scaled, kTurnedLongSide);
        std::array<GrayMatrix, 4> turned;
        std::array<std::future<std::vector<Candidate>>, 4> plain;
        for (const int quarters : kTurns) {
            plain[quarters] = m_sideWork->Run(counted([this, &reduced, &turned, quarters] {
                turned[quarters] = TurnClockwise(reduced.image, quarters, dlib::get_rect(reduced.image));
                return Detect(m_turnDetectors[quarters], turned[quarters], 1, 0);
            }));
        }
        std::array<std::vector<Candidate>, 4> found;
        for (const int quarters : kTurns) {
            found[quarters] = plain[quarters].get();
        }
        bool sure = false;
        for (const int quarters : kTurns) {
            sure = sure || consider(found[quarters], reduced, quarters);
        }
        // The slower retries only when no turn as it is has a face the detector is sure of; side by
        // side too, then taken in the same order.
        if (!sure && budget.MayStart()) {
            std::array<std::future<std::vector<Candidate>>, 4> retried;
            retried[0] = m_sideWork->Run(counted([&] { return Retry(m_detector, scaled.image, small); }));
            for (const int quarters : kTurns) {
                retried[quarters] = m_sideWork->Run(counted([this, &turned, small, quarters] {
                    return Retry(m_turnDetectors[quarters], turned[quarters], small);
                }));
            }
            std::array<std::vector<Candidate>, 4> again;
            for (std::size_t q = 0; q < again.size(); ++q) {
                again[q] = retried[q].get();
            }
            sure = consider(again[0], scaled, 0);
            for (const int quarters : kTurns) {
                sure = sure || consider(again[quarters], reduced, quarters);
            }
        }
        std::erase_if(faces, outside);
    }
    return faces;
}

std::vector<Candidate> HogFaces::Retry(dlib::frontal_face_detector& detector, const GrayMatrix& picture,
                                       bool small) const {
    std::vector<Candidate> found;
    if (small) {
        GrayMatrix enlarged(picture.nr() * 2, picture.nc() * 2);
        dlib::resize_image(picture, enlarged);
        found = Detect(detector, enlarged, 2, 0);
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
            found = Detect(detector, framed, 1, border);
        } else {
            GrayMatrix shrunk(std::lround(framed.nr() * factor), std::lround(framed.nc() * factor));
            dlib::resize_image(framed, shrunk);
            found = Detect(detector, shrunk, factor, border * factor);
        }
        // A face found only in the border is no face of the picture.
        const dlib::drectangle inside(0, 0, cols - 1, rows - 1);
        std::erase_if(found, [&inside](const Candidate& c) { return c.rect.intersect(inside).is_empty(); });
    }
    return found;
}

std::vector<Candidate> HogFaces::Detect(dlib::frontal_face_detector& detector, const GrayMatrix& image,
                                        double factor, double offset) const {
    return HogSearch(detector, image, factor, offset, m_models->Get().landmarks);
}

} // namespace ovrano::faced
