// How well a found face can be described, and when it is too poor to be: a descriptor of a blurred,
// covered, dark or tiny face drifts, and may come close enough to another person's to match.
#pragma once

#include "faced/engine/FaceEngine.h"

#include <string>

namespace ovrano::faced {

// Figures of one face. The detail figures are measured on the face turned upright, levelled and scaled
// to the descriptor's chip, so that they do not depend on the face's size in the picture.
struct FaceQuality {
    // Whether the engine measured the figures below; one that cannot (a test's fake) leaves them as
    // they are, and only the box's share inside the picture is judged.
    bool measured = false;
    // Energy of the finest band of detail against the next coarser band, measured above the scale of
    // pixel noise, in the direction where it is least: falls towards 0 as the face is blurred, or
    // streaked by motion.
    double sharpness = 1;
    // Brightness steps along the 8-pixel grid of JPEG blocks against the steps between: about 1 for a
    // picture without block artefacts, 2 and more for a strongly compressed one.
    double blockiness = 1;
    // The face box's width in the picture's pixels.
    double width = 0;
    // Share of the face box inside the picture.
    double visible = 1;
    // Detail around the eyes against the detail around nose and mouth (median gradients), and the
    // inverse: near 0 for the part covered by something plain (a mask, a bar, dark glasses), about 0.5
    // to 2 for an uncovered face.
    double eyes = 1;
    double mouth = 1;
    // Mean and spread of the face's brightness, 0 to 255.
    double brightness = 128;
    double contrast = 50;
    // The detector's confidence, as in DetectedFace.
    double score = 0;
    // Sideways turn of the head: the nose tip's offset from the middle between the eyes' outer corners,
    // as a share of their distance (0 facing the camera, about 0.5 in profile).
    double yaw = 0;

    bool operator==(const FaceQuality&) const = default;
};

// Share of the box's area that lies inside a width x height picture; 0 for an empty box.
double VisibleShare(const FaceBox& box, int width, int height);

// Whether a box lies mostly outside its picture: such a box is no face of the picture.
bool MostlyOutside(const FaceBox& box, int width, int height);

// Whether a box with this detector score is too large to be a face of a width x height picture: wider
// or taller than the picture's shorter side while the detector is all but unsure of it. A face that fills
// a tight crop has such a box too, but scores higher.
bool ImplausiblyLarge(const FaceBox& box, double score, int width, int height);

// Empty when the face can be described reliably by a descriptor of this kind, otherwise the reason it
// cannot, as the client reads it ("face too blurred", "face too small", ...). The faceplugin
// descriptor drifts further on a blurred face than dlib's: it refuses blur from a higher limit.
std::string Refusal(const FaceQuality& quality, DescriptorKind kind = DescriptorKind::kDlib);

// How much further apart than they are two descriptors are judged when one of them is of this face, in
// the distances of dlib's descriptor: 0 for a face as good as a plain portrait and for one whose quality
// was not measured, growing as the face nears a limit of Refusal, so that the drift of a poor face's
// descriptor makes no match with another person. A comparison adds the margins of both faces to their
// distance, scaled to the match distance of their descriptor. The faceplugin descriptor's margin leaves
// out the face's width: small faces drift no closer to other people's with it.
double MatchMargin(const FaceQuality& quality, DescriptorKind kind = DescriptorKind::kDlib);

// A comparison of two faces, judged with the margins of both.
struct Match {
    double distance = 0; // between the descriptors
    double margin = 0;   // both faces' margins together
    double similarity = 0;
    bool samePerson = false;
};

// Two faces whose descriptors of this kind lie `distance` apart.
Match JudgeMatch(double distance, const FaceQuality& a, const FaceQuality& b, DescriptorKind kind);

} // namespace ovrano::faced
