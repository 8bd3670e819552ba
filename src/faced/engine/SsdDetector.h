// A second face detector: the SSD MobileNet v1 network of the face-api package, run on the CPU. It
// reads a picture padded to a square and shrunk to 512 x 512, and scores 5118 anchor boxes over six
// feature maps (32 x 32 down to 1 x 1). It finds faces that the HOG detector misses, blurred or small
// ones, but takes several times as long.
#pragma once

#include "faced/engine/NetworkLayers.h"
#include "faced/engine/WeightFile.h"
#include "payload/image/RgbImage.h"
#include "platform/Expected.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ovrano::faced {

// Side of the square picture the network reads.
inline constexpr int kSsdInputSize = 512;
// Number of anchor boxes, and so of scored boxes per picture.
inline constexpr std::size_t kSsdAnchorCount = 5118;

// A box as fractions of the network's square input.
using SsdBox = NetBox;

// The box that an encoding (centre shifts in tenths, log sizes in fifths of the anchor's size: ty, tx,
// th, tw) describes relative to its anchor.
SsdBox DecodeBox(const SsdBox& anchor, const std::array<float, 4>& encoding);

// A face the network found, in the picture's pixels (right and bottom are exclusive edges), with the
// network's probability that it is a face.
struct SsdFace {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    float score = 0;
};

class SsdDetector {
public:
    // Takes the network's weights from the tensors of its manifest, by name. Fails, naming the tensor,
    // when one is missing or has another shape than the network needs.
    static Expected<SsdDetector> Create(std::vector<WeightTensor> tensors);

    SsdDetector(SsdDetector&&) noexcept;
    SsdDetector& operator=(SsdDetector&&) noexcept;
    ~SsdDetector();

    // The faces scoring above minScore, best first, overlaps suppressed. Read-only: any number of
    // threads may call it at once. An empty picture has no faces.
    std::vector<SsdFace> Detect(const RgbImage& image, float minScore, double margin = 1) const;

private:
    struct Weights;
    explicit SsdDetector(std::unique_ptr<const Weights> weights);
    std::unique_ptr<const Weights> m_weights;
};

} // namespace ovrano::faced
