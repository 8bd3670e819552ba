// The measurements behind FaceQuality, on dlib's images: the engine's side of judging a face.
#pragma once

#include "faced/engine/FaceQuality.h"
#include "payload/image/RgbImage.h"

#include <dlib/geometry.h>
#include <dlib/matrix.h>
#include <dlib/pixel.h>
#include <vector>

namespace ovrano::faced {

// Sharpness, cover, light and pose of a face from its chip (the face upright, levelled and scaled as
// the descriptor reads it) and its landmarks in the chip's pixels (68 or 5 points). The other figures
// of quality are left as they are.
void MeasureChip(const dlib::matrix<dlib::rgb_pixel>& chip, const std::vector<dlib::dpoint>& parts,
                 FaceQuality& quality);

// JPEG block steps in the part of the picture under the box (see FaceQuality::blockiness); 1 where the
// box holds too little of the picture to tell.
double Blockiness(const RgbImage& image, const FaceBox& box);

} // namespace ovrano::faced
