#include "faced/engine/TileSearch.h"

#include <algorithm>
#include <cmath>

namespace ovrano::faced {

namespace {

// The starts of spans of `side` over `length` overlapping by `overlap`, the last flush with the end.
std::vector<long> Starts(long length, long side, long overlap) {
    std::vector<long> starts;
    if (length <= side) {
        starts.push_back(0);
        return starts;
    }
    const long stride = side - overlap;
    for (long start = 0;; start += stride) {
        if (start + side >= length) {
            starts.push_back(length - side);
            break;
        }
        starts.push_back(start);
    }
    return starts;
}

// A face's full box must fit into a tile's overlap with room to spare for the detector's box.
constexpr double kOverlapMargin = 1.25;
// Tiles of this many pixels of the enlarged (or full-size) picture: large enough that the overlaps
// cost little, small enough to share out among threads and hold in memory.
constexpr long kTileInput = 1200;

} // namespace

std::vector<Tile> CoverWithTiles(long width, long height, long side, long overlap) {
    std::vector<Tile> tiles;
    if (width <= 0 || height <= 0 || side <= 0) {
        return tiles;
    }
    overlap = std::clamp(overlap, 0L, side - 1);
    for (const long top : Starts(height, side, overlap)) {
        for (const long left : Starts(width, side, overlap)) {
            tiles.push_back({left, top, std::min(side, width), std::min(side, height)});
        }
    }
    return tiles;
}

std::vector<TilePass> SmallFacePasses(double searchScale, double smallestFace) {
    std::vector<TilePass> passes;
    // At full size, faces from smallestFace up to what the copy found (smallestFace / searchScale).
    const long largest = std::lround(kOverlapMargin * smallestFace / searchScale);
    passes.push_back({1, std::max(kTileInput, 4 * largest), largest});
    // Enlarged, faces from half of smallestFace up to smallestFace.
    const long enlargedSide = kTileInput / 2;
    passes.push_back({2, enlargedSide, std::lround(kOverlapMargin * smallestFace)});
    return passes;
}

void DropDuplicates(std::vector<DetectedFace>& faces) {
    std::stable_sort(faces.begin(), faces.end(),
                     [](const DetectedFace& a, const DetectedFace& b) { return a.score > b.score; });
    std::vector<DetectedFace> kept;
    for (const DetectedFace& face : faces) {
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&face](const DetectedFace& better) {
            const long left = std::max(face.box.left, better.box.left);
            const long top = std::max(face.box.top, better.box.top);
            const long right = std::min(face.box.left + face.box.width, better.box.left + better.box.width);
            const long bottom = std::min(face.box.top + face.box.height, better.box.top + better.box.height);
            if (right <= left || bottom <= top) {
                return false;
            }
            return 3 * (right - left) * (bottom - top) > std::min(face.box.Area(), better.box.Area());
        });
        if (!duplicate) {
            kept.push_back(face);
        }
    }
    faces = std::move(kept);
}

} // namespace ovrano::faced
