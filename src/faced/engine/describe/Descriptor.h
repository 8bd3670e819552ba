// The engine's one way to describe a face, whichever network does it: dlib's ResNet or the faceplugin
// package's network. Each reads the face from the upright picture and its landmarks and aligns it as its
// network was trained to.
#pragma once

#include "faced/engine/FaceEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ovrano::faced {

struct FacePoint {
    double x = 0;
    double y = 0;
};

// A face as a descriptor reads it: a picture in which it stands upright (not owned: RGB, three bytes a
// pixel, rows `stride` bytes apart) and its landmarks in the picture's pixels, 68 points in the order of
// the usual 68-point scheme, or 5 in that of dlib's 5-point model.
struct UprightFace {
    const std::uint8_t* pixels = nullptr;
    long width = 0;
    long height = 0;
    long stride = 0;
    std::vector<FacePoint> landmarks;
};

// One descriptor serves one call at a time; Copy makes another over the same loaded model, for another
// engine (the model itself is shared, read-only). Describing never fails: a face the descriptor cannot
// align (landmarks it does not read) would get a descriptor of zeros, but the models' loading refuses
// such a pairing of landmarks and descriptor (ReadsLandmarks) beforehand.
class Descriptor {
public:
    virtual ~Descriptor() = default;

    virtual DescriptorKind Kind() const = 0;
    // Whether the descriptor can align a face by landmarks of this many points.
    virtual bool ReadsLandmarks(std::size_t points) const = 0;
    virtual FaceDescriptor Describe(const UprightFace& face) = 0;
    virtual std::unique_ptr<Descriptor> Copy() const = 0;
};

} // namespace ovrano::faced
