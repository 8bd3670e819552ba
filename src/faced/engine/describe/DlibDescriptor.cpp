/*
 * Describes a face with dlib's network by cutting an aligned chip from the upright picture and
 * passing it on. A small view type lets dlib's image code read the caller's pixels in place, so
 * they must outlive the call.
 */
#include "faced/engine/describe/DlibDescriptor.h"

#include "faced/engine/align/DlibChip.h"

#include <dlib/image_processing/full_object_detection.h>

namespace ovrano::faced::describe_view {

// The upright picture of a face seen as a read-only dlib image.
struct PixelsView {
    const UprightFace* face;
};

} // namespace ovrano::faced::describe_view

namespace dlib {
// Must stand before the first use of the view as a dlib image, in Describe below.
template <> struct image_traits<ovrano::faced::describe_view::PixelsView> { using pixel_type = rgb_pixel; };
} // namespace dlib

namespace ovrano::faced {

namespace describe_view {
// dlib finds these four functions by argument-dependent lookup, so they must stay in the namespace
// of PixelsView.
inline long num_rows(const PixelsView& view) {
    return view.face->height;
}
inline long num_columns(const PixelsView& view) {
    return view.face->width;
}
inline const void* image_data(const PixelsView& view) {
    return view.face->pixels;
}
inline long width_step(const PixelsView& view) {
    return view.face->stride;
}
} // namespace describe_view

FaceDescriptor DlibDescriptor::Describe(const UprightFace& face) {
    if (!ReadsLandmarks(face.landmarks.size()) || face.pixels == nullptr || face.width <= 0 ||
        face.height <= 0) {
        return FaceDescriptor{DescriptorKind::kDlib,
                              std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    }
    std::vector<dlib::point> parts;
    dlib::drectangle bounds;
    for (const FacePoint& point : face.landmarks) {
        // dlib::point holds whole coordinates; rounding takes 10.6 to 11, where a plain conversion
        // would cut it to 10.
        parts.emplace_back(std::lround(point.x), std::lround(point.y));
        bounds += dlib::dpoint(point.x, point.y);
    }
    // The chip's details read the parts alone; the rectangle only travels with them.
    const dlib::full_object_detection shape(dlib::rectangle(bounds), parts);
    dlib::matrix<dlib::rgb_pixel> chip;
    ExtractChip(describe_view::PixelsView{&face},
                dlib::get_face_chip_details(shape, kFaceChipSize, kChipPadding), chip);
    return m_network.Describe(chip);
}

std::unique_ptr<Descriptor> DlibDescriptor::Copy() const {
    return std::make_unique<DlibDescriptor>(m_network);
}

} // namespace ovrano::faced
