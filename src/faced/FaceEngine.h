// What the face service needs of a face recognition engine: every face of a picture, and a descriptor
// of one face. The service holds engines through this interface so that its tests can run on a fake.
#pragma once

#include "payload/image/RgbImage.h"

#include <array>
#include <vector>

namespace ovrano::faced {

// A face's place in the picture, in the picture's pixels; may reach past the picture's edges for a
// face cut by them.
struct FaceBox {
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;

    long Area() const { return width * height; }
};

struct DetectedFace {
    FaceBox box;
    double score = 0; // detector confidence, higher is surer
};

// 128 numbers; two faces of one person lie closer than kMatchDistance (Euclidean).
using FaceDescriptor = std::array<float, 128>;

// An engine serves one call at a time; the service keeps a pool of them for concurrent requests.
class FaceEngine {
public:
    virtual ~FaceEngine() = default;

    // Every face found, largest first; empty when there is none.
    virtual std::vector<DetectedFace> FindFaces(const RgbImage& image) = 0;

    // Descriptor of the face in box, a box that FindFaces returned for the same picture.
    virtual FaceDescriptor Describe(const RgbImage& image, const FaceBox& box) = 0;
};

} // namespace ovrano::faced
