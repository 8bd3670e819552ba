// What the face service needs of a face recognition engine: every face of a picture, and a descriptor
// of one face. The service holds engines through this interface so that its tests can run on a fake.
#pragma once

#include "payload/image/RgbImage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ovrano::faced {

struct FaceQuality; // FaceQuality.h

// A face's place in the picture, in the picture's pixels; may reach past the picture's edges for a
// face cut by them.
struct FaceBox {
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;

    long Area() const { return width * height; }
};

// One face as FindFaces found it. Everything a store needs to place the face again: the box in the
// picture as received, and the quarter turn under which the face stood upright.
struct DetectedFace {
    FaceBox box;
    double score = 0; // detector confidence, higher is surer
    // Clockwise turn, in degrees (0, 90, 180 or 270), under which the picture shows this face upright.
    int orientation = 0;
    // Distance from between the eyes to the middle of the mouth, in picture pixels: a face's size
    // measured without the steps of the detector's box sizes. Faces are ordered by it.
    double size = 0;
};

// The order of faces in a picture, one a user can predict: the larger size first; of equal sizes, the
// higher detector score; then the centre of the box nearer to the centre of the picture.
inline bool FaceBefore(const DetectedFace& a, const DetectedFace& b, int pictureWidth, int pictureHeight) {
    if (a.size != b.size) {
        return a.size > b.size;
    }
    if (a.score != b.score) {
        return a.score > b.score;
    }
    // Twice the offsets, so that the comparison stays in whole numbers.
    const auto offCentre = [pictureWidth, pictureHeight](const FaceBox& box) {
        const long dx = 2 * box.left + box.width - pictureWidth;
        const long dy = 2 * box.top + box.height - pictureHeight;
        return dx * dx + dy * dy;
    };
    return offCentre(a.box) < offCentre(b.box);
}

// Which network described a face. Descriptors of different kinds measure different things and are never
// compared; the numbers are those that stored records carry.
enum class DescriptorKind : std::uint8_t {
    kDlib = 1,       // dlib's ResNet: 128 numbers, Euclidean distance
    kFaceplugin = 2, // the faceplugin package's network: 512 numbers of unit length, cosine distance
};

// How many numbers a descriptor of the kind has; 0 for a number that names no kind.
std::size_t DescriptorLength(DescriptorKind kind);

// The kind's name as options, replies and logs give it ("dlib", "faceplugin").
std::string_view DescriptorName(DescriptorKind kind);

// A face's descriptor: two faces of one person lie closer than the match distance of its kind
// (Similarity.h).
struct FaceDescriptor {
    DescriptorKind kind = DescriptorKind::kDlib;
    std::vector<float> values;

    bool operator==(const FaceDescriptor&) const = default;
};

// An engine serves one call at a time; the service keeps a pool of them for concurrent requests.
class FaceEngine {
public:
    virtual ~FaceEngine() = default;

    // Every face found, in the order of FaceBefore (the one to take first); empty when there is none.
    // The picture is searched as it is, then turned 90, 270 and 180 degrees, until a turn has a face the
    // detector is sure of; the faces of that turn are returned, or of the turn with the best score if
    // none was sure. A picture in which no turn has any face is searched by a second detector, upright.
    // All faces of the result share one orientation.
    virtual std::vector<DetectedFace> FindFaces(const RgbImage& image) = 0;

    // Whether the last FindFaces stopped at its bound of processor time before it had tried every
    // search: its empty result then says that the picture took too long to search, not that it holds
    // no face.
    virtual bool SearchCutShort() const { return false; }

    // The kind of descriptor that Describe makes.
    virtual DescriptorKind Describer() const = 0;

    // Descriptor of a face that FindFaces returned for the same picture, whose pixels have not changed
    // since: an engine may keep what it measured of the face between FindFaces, Judge and Describe.
    virtual FaceDescriptor Describe(const RgbImage& image, const DetectedFace& face) = 0;

    // How well that face can be described. An engine that cannot tell judges by the box and score
    // alone (defined in FaceQuality.cpp).
    virtual FaceQuality Judge(const RgbImage& image, const DetectedFace& face);
};

} // namespace ovrano::faced
