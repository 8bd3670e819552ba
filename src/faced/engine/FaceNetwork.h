// dlib's 29-layer ResNet face descriptor network, with the face-api package's weights written into it.
// This is the only translation unit that instantiates the network's templates (they compile slowly).
#pragma once

#include "faced/engine/FaceEngine.h"
#include "faced/engine/WeightFile.h"
#include "platform/Expected.h"

#include <dlib/matrix.h>
#include <dlib/pixel.h>
#include <memory>
#include <vector>

namespace ovrano::faced {

// Side of the aligned face chip that the network reads.
inline constexpr long kFaceChipSize = 150;

class FaceNetwork {
public:
    // Builds the network and writes the tensors into its layers; fails when the tensors do not match
    // the layers in number, name pattern or size.
    static Expected<FaceNetwork> Create(const std::vector<WeightTensor>& tensors);

    // A deep copy, for another thread: one network serves one call at a time.
    FaceNetwork(const FaceNetwork& other);
    FaceNetwork(FaceNetwork&& other) noexcept;
    FaceNetwork& operator=(FaceNetwork&& other) noexcept;
    FaceNetwork& operator=(const FaceNetwork&) = delete;
    ~FaceNetwork();

    // Descriptor of a kFaceChipSize square chip aligned by dlib's get_face_chip_details.
    FaceDescriptor Describe(const dlib::matrix<dlib::rgb_pixel>& chip);

private:
    struct Net;
    explicit FaceNetwork(std::unique_ptr<Net> net);
    std::unique_ptr<Net> m_net;
};

} // namespace ovrano::faced
