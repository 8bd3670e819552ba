// The aligned face that dlib's descriptor network reads, and that the measures of a face's quality read
// too: dlib's chip of the 68 (or 5) landmarks, with the picture's edge repeated where the chip reaches
// past it.
#pragma once

#include <algorithm>
#include <cmath>
#include <dlib/image_transforms.h>

namespace ovrano::faced {

// Face chip padding that the descriptor network was trained with (the side is kFaceChipSize).
inline constexpr double kChipPadding = 0.25;

// The chip of a face near the picture's edge reaches outside it; the descriptor network was trained on
// faces with their surroundings, so the edge's pixels are repeated there rather than left black.
template <typename Image>
void ExtractChip(const Image& image, const dlib::chip_details& details, dlib::matrix<dlib::rgb_pixel>& chip) {
    const dlib::const_image_view<Image> view(image);
    const dlib::rectangle inside(0, 0, view.nc() - 1, view.nr() - 1);
    const dlib::point_transform_affine fromChip = dlib::inv(dlib::get_mapping_to_chip(details));
    dlib::drectangle reach;
    for (const dlib::dpoint& corner :
         {dlib::dpoint(0, 0), dlib::dpoint(details.cols - 1, 0), dlib::dpoint(0, details.rows - 1),
          dlib::dpoint(details.cols - 1, details.rows - 1)}) {
        reach += fromChip(corner);
    }
    const dlib::rectangle needed(std::floor(reach.left()) - 1, std::floor(reach.top()) - 1,
                                 std::ceil(reach.right()) + 1, std::ceil(reach.bottom()) + 1);
    if (inside.contains(needed)) {
        dlib::extract_image_chip(image, details, chip);
        return;
    }
    dlib::matrix<dlib::rgb_pixel> padded(needed.height(), needed.width());
    for (long y = 0; y < padded.nr(); ++y) {
        const long from = std::clamp(needed.top() + y, 0L, view.nr() - 1);
        for (long x = 0; x < padded.nc(); ++x) {
            dlib::assign_pixel(padded(y, x), view[from][std::clamp(needed.left() + x, 0L, view.nc() - 1)]);
        }
    }
    dlib::chip_details moved = details;
    moved.rect = dlib::translate_rect(details.rect, -dlib::dpoint(needed.tl_corner()));
    dlib::extract_image_chip(padded, moved, chip);
}

} // namespace ovrano::faced
