// The engine's pictures as dlib reads them, and the ways between a picture and its turned copies:
// what the detectors of the cascade and the engine that describes the faces share. No state, no
// failure.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "payload/image/RgbImage.h"

#include <algorithm>
#include <cmath>
#include <dlib/image_processing/full_object_detection.h>
#include <dlib/image_transforms.h>
#include <dlib/matrix.h>
#include <dlib/pixel.h>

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

using RgbMatrix = dlib::matrix<dlib::rgb_pixel>;
using GrayMatrix = dlib::matrix<unsigned char>;

// Where a point of a width x height picture lands when the picture is turned clockwise by `quarters`
// quarter turns, and back.
inline dlib::dpoint Turned(dlib::dpoint p, int quarters, double width, double height) {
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

inline dlib::dpoint Unturned(dlib::dpoint p, int quarters, double width, double height) {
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

inline dlib::rectangle ToRectangle(const FaceBox& box) {
    return dlib::rectangle(box.left, box.top, box.left + box.width - 1, box.top + box.height - 1);
}

// From between the eyes to the middle of the mouth (68-point model) or to the nose (5-point model).
inline double EyeToMouth(const dlib::full_object_detection& shape) {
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

} // namespace ovrano::faced
