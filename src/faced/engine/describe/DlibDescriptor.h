// dlib's ResNet descriptor (FaceNetwork) behind the Descriptor interface: the face in dlib's chip of its
// landmarks (68 or 5 points), 128 numbers out, compared by Euclidean distance.
#pragma once

#include "faced/engine/FaceNetwork.h"
#include "faced/engine/describe/Descriptor.h"

namespace ovrano::faced {

class DlibDescriptor : public Descriptor {
public:
    explicit DlibDescriptor(FaceNetwork network) : m_network(std::move(network)) {}

    DescriptorKind Kind() const override { return DescriptorKind::kDlib; }
    bool ReadsLandmarks(std::size_t points) const override { return points == 68 || points == 5; }
    FaceDescriptor Describe(const UprightFace& face) override;
    // A deep copy of the network.
    std::unique_ptr<Descriptor> Copy() const override;

private:
    FaceNetwork m_network;
};

} // namespace ovrano::faced
