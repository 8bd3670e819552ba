// The 68-point landmark network of the face-api package (MIT), run on the CPU: it reads the face's box
// padded to a square and resized to 112 x 112, and gives the 68 points in the iBUG order (jaw, brows,
// nose, eyes, mouth), the order of dlib's 68-point model. Four dense blocks of separable convolutions
// halve the map each (112 to 7), an average pool and a fully connected layer give the points.
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/WeightFile.h"
#include "payload/image/RgbImage.h"
#include "platform/Expected.h"

#include <array>
#include <memory>
#include <vector>

namespace ovrano::faced {

inline constexpr int kLandmarkCount = 68;
// Side of the square picture the network reads.
inline constexpr int kLandmarkInputSize = 112;

// A point in a picture's pixels: pixel (x, y) is centred on whole x and y, as dlib's points are.
struct LandmarkPoint {
    double x = 0;
    double y = 0;
};

class LandmarkNetwork {
public:
    // Takes the network's weights from the tensors of its manifest, by name. Fails, naming the tensor,
    // when one is missing or has another shape than the network needs.
    static Expected<LandmarkNetwork> Create(std::vector<WeightTensor> tensors);

    LandmarkNetwork(LandmarkNetwork&&) noexcept;
    LandmarkNetwork& operator=(LandmarkNetwork&&) noexcept;
    ~LandmarkNetwork();

    // The 68 points of the face in the box, read centred in a square. The box may reach outside the
    // picture: what lies outside reads as black. When no pixel of the box is in the picture, every
    // point is the box's centre. Read-only: any number of threads may call it at once.
    std::array<LandmarkPoint, kLandmarkCount> Fit(const RgbImage& image, const FaceBox& box) const;

private:
    struct Weights;
    explicit LandmarkNetwork(std::unique_ptr<const Weights> weights);
    std::unique_ptr<const Weights> m_weights;
};

} // namespace ovrano::faced
