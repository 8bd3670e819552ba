#include "faced/engine/FaceLandmarks.h"

#include <cmath>

namespace ovrano::faced {

namespace {

// The network was trained on boxes like face-api's SSD detector's, which are larger than HOG's and
// reach higher, over the brows: its box is this many times HOG's side, its centre this share of HOG's
// side higher. Measured on the labelled photos (see the README).
constexpr double kNetworkBoxScale = 1.2;
constexpr double kNetworkBoxUp = -0.175;

} // namespace

dlib::rectangle FaceLandmarks::NetworkBox(const dlib::rectangle& box) {
    const dlib::dpoint centre = dlib::dcenter(box);
    const double width = box.width() * kNetworkBoxScale;
    const double height = box.height() * kNetworkBoxScale;
    const double up = box.height() * kNetworkBoxUp;
    const long left = std::lround(centre.x() - width / 2);
    const long top = std::lround(centre.y() - up - height / 2);
    return dlib::rectangle(left, top, left + std::max(1L, std::lround(width)) - 1,
                           top + std::max(1L, std::lround(height)) - 1);
}

dlib::full_object_detection FaceLandmarks::FitByNetwork(const RgbImage& region, const dlib::point& corner,
                                                        const dlib::rectangle& box) const {
    const dlib::rectangle wanted = dlib::translate_rect(NetworkBox(box), -corner);
    const FaceBox inRegion{wanted.left(), wanted.top(), static_cast<long>(wanted.width()),
                           static_cast<long>(wanted.height())};
    const auto points = std::get<LandmarkNetwork>(m_model).Fit(region, inRegion);
    std::vector<dlib::point> parts;
    parts.reserve(points.size());
    for (const LandmarkPoint& point : points) {
        parts.emplace_back(corner.x() + std::lround(point.x), corner.y() + std::lround(point.y));
    }
    return dlib::full_object_detection(box, parts);
}

} // namespace ovrano::faced
