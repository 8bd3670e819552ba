// The engine's one way to the landmarks of a face, whichever model gives them: the face-api network
// (68 points, free to use, the default) or a dlib shape predictor file (68 or 5 points). The box is
// always one like the HOG detector's, square and tight on brows to chin; each model reads it as it was
// trained to.
#pragma once

#include "faced/engine/LandmarkNetwork.h"
#include "payload/image/RgbImage.h"

#include <dlib/image_processing/full_object_detection.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms/assign_image.h>
#include <variant>

namespace ovrano::faced {

class FaceLandmarks {
public:
    explicit FaceLandmarks(dlib::shape_predictor predictor) : m_model(std::move(predictor)) {}
    explicit FaceLandmarks(LandmarkNetwork network) : m_model(std::move(network)) {}

    // The landmarks of the face in the box of a dlib image (grey or RGB), in the image's pixels.
    template <typename Image>
    dlib::full_object_detection operator()(const Image& image, const dlib::rectangle& box) const {
        if (const auto* predictor = std::get_if<dlib::shape_predictor>(&m_model)) {
            return (*predictor)(image, box);
        }
        const dlib::const_image_view<Image> view(image);
        const dlib::rectangle region =
            NetworkBox(box).intersect(dlib::rectangle(0, 0, view.nc() - 1, view.nr() - 1));
        RgbImage copy;
        copy.width = static_cast<int>(region.width());
        copy.height = static_cast<int>(region.height());
        copy.pixels.resize(static_cast<std::size_t>(copy.width) * copy.height * 3);
        std::size_t at = 0;
        for (long y = region.top(); y <= region.bottom(); ++y) {
            for (long x = region.left(); x <= region.right(); ++x) {
                dlib::rgb_pixel pixel;
                dlib::assign_pixel(pixel, view[y][x]);
                copy.pixels[at++] = pixel.red;
                copy.pixels[at++] = pixel.green;
                copy.pixels[at++] = pixel.blue;
            }
        }
        return FitByNetwork(copy, region.tl_corner(), box);
    }

    // How many landmarks a face gets: 68, or 5 from a 5-point dlib model.
    std::size_t Points() const {
        const auto* predictor = std::get_if<dlib::shape_predictor>(&m_model);
        return predictor ? predictor->num_parts() : 68;
    }

    // The box the network reads for a box like HOG's.
    static dlib::rectangle NetworkBox(const dlib::rectangle& box);

private:
    // The network's points on `region`, a copy of the picture from `corner` on.
    dlib::full_object_detection FitByNetwork(const RgbImage& region, const dlib::point& corner,
                                             const dlib::rectangle& box) const;

    std::variant<dlib::shape_predictor, LandmarkNetwork> m_model;
};

} // namespace ovrano::faced
