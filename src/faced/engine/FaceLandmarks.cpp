#include "faced/engine/FaceLandmarks.h"

#include <cmath>

namespace ovrano::faced {

namespace {

// The box the network reads for a HOG box: this many times its side, centred this share of its side
// lower: from about HOG's top edge, the brows, to well below the chin. Measured on the 31 labelled photos
// against dlib's 68-point fit on their HOG boxes (inner 51 points, mean error in eye distances): 0.058
// here, 0.055 at the best for sharp faces (1.2, 0.175); with Gaussian blur of 4% of the face's width
// 0.17 here against 0.21 there, and 0.28 for HOG's box itself.
constexpr double kNetworkBoxScale = 1.4;
constexpr double kNetworkBoxDown = 0.175;

} // namespace

dlib::rectangle FaceLandmarks::NetworkBox(const dlib::rectangle& box) {
    const dlib::dpoint centre = dlib::dcenter(box);
    const double width = box.width() * kNetworkBoxScale;
    const double height = box.height() * kNetworkBoxScale;
    const double down = box.height() * kNetworkBoxDown;
    const long left = std::lround(centre.x() - width / 2);
    const long top = std::lround(centre.y() + down - height / 2);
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
