#include "faced/engine/TileSearch.h"

#include "faced/engine/Detector.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace ovrano::faced {

namespace {

// The starts of the fewest spans of at most `side` over `length` whose neighbours overlap by at least
// `overlap`, spread evenly so that no span overlaps more than it must; and their common length.
std::pair<std::vector<long>, long> Spans(long length, long side, long overlap) {
    if (length <= side) {
        return {{0}, length};
    }
    const long count = (length - overlap + (side - overlap) - 1) / (side - overlap);
    // The shortest span with which `count` of them reach the end.
    const long span = (length + (count - 1) * overlap + count - 1) / count;
    std::vector<long> starts;
    for (long i = 0; i < count; ++i) {
        // Evenly spaced; the last flush with the end.
        starts.push_back(count == 1 ? 0 : i * (length - span) / (count - 1));
    }
    return {starts, span};
}

// A face's full box must fit into a tile's overlap with room to spare for the detector's box.
constexpr double kOverlapMargin = 1.25;
// Tiles of at most this many pixels of the enlarged (or full-size) picture: large enough that the
// overlaps cost little (a fourth to a third more pixels on a 12 MP picture), small enough to share out
// among threads and hold in memory.
constexpr long kTileInput = 2000;
// The detector finds faces down to about this share of its smallest face (a face of 67 px at full size
// is found by its 80 px window).
constexpr double kLowestReach = 0.85;
// The detector's picture pyramid shrinks by this factor per level.
constexpr double kPyramidStep = 6.0 / 5.0;

// The pyramid levels in which the detector finds faces up to `ratio` times its smallest one: down to
// the first level where such a face has shrunk to the smallest.
int LevelsUpTo(double ratio) {
    return 1 + static_cast<int>(std::ceil(std::log(std::max(1.0, ratio)) / std::log(kPyramidStep) - 1e-9));
}

} // namespace

std::vector<Tile> CoverWithTiles(long width, long height, long side, long overlap) {
    std::vector<Tile> tiles;
    if (width <= 0 || height <= 0 || side <= 0) {
        return tiles;
    }
    overlap = std::clamp(overlap, 0L, side - 1);
    const auto [rows, tileHeight] = Spans(height, side, overlap);
    const auto [columns, tileWidth] = Spans(width, side, overlap);
    for (const long top : rows) {
        for (const long left : columns) {
            tiles.push_back({left, top, tileWidth, tileHeight});
        }
    }
    return tiles;
}

void MiddleFirst(std::vector<Tile>& tiles, long width, long height) {
    // Twice the distances, to stay in whole pixels.
    const auto distance = [width, height](const Tile& tile) {
        const long dx = 2 * tile.left + tile.width - width;
        const long dy = 2 * tile.top + tile.height - height;
        return dx * dx + dy * dy;
    };
    std::stable_sort(tiles.begin(), tiles.end(),
                     [&distance](const Tile& a, const Tile& b) { return distance(a) < distance(b); });
}

std::vector<TilePass> SmallFacePasses(double searchScale, double smallestFace) {
    std::vector<TilePass> passes;
    // At full size, faces from smallestFace up to what the copy found (smallestFace / searchScale).
    const long largest = std::lround(kOverlapMargin * smallestFace / searchScale);
    passes.push_back({1, std::max(kTileInput, 4 * largest), largest, LevelsUpTo(largest / smallestFace)});
    // Enlarged, faces from half of smallestFace up to where the full-size pass takes over: the levels
    // below would only find again what that pass finds, at a fourth of the cost.
    constexpr double kFactor = 2;
    passes.push_back({kFactor, std::lround(kTileInput / kFactor), std::lround(kOverlapMargin * smallestFace),
                      LevelsUpTo(kFactor * kLowestReach)});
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

TileBudget::TileBudget(std::chrono::nanoseconds processorTime, std::chrono::steady_clock::time_point start)
    : m_budget(processorTime), m_wallDeadline(start + kWallFactor * processorTime) {}

bool TileBudget::MayStart(std::chrono::steady_clock::time_point now) const {
    return m_spent.load(std::memory_order_relaxed) < m_budget.count() && now < m_wallDeadline;
}

void TileBudget::Spend(std::chrono::nanoseconds processorTime) {
    m_spent.fetch_add(processorTime.count(), std::memory_order_relaxed);
}

DetectionBudget::DetectionBudget(std::chrono::nanoseconds limit)
    : m_limit(limit), m_startedAt(ThreadProcessorTime()) {}

bool DetectionBudget::MayStart() {
    if (Bounded() && Remaining() == std::chrono::nanoseconds::zero()) {
        m_cutShort = true;
    }
    return !m_cutShort;
}

std::chrono::nanoseconds DetectionBudget::Remaining() const {
    const std::chrono::nanoseconds spent =
        ThreadProcessorTime() - m_startedAt +
        std::chrono::nanoseconds(m_sideTime.load(std::memory_order_relaxed));
    return std::max(std::chrono::nanoseconds::zero(), m_limit - spent);
}

void DetectionBudget::Spend(std::chrono::nanoseconds processorTime) {
    m_sideTime.fetch_add(processorTime.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds ThreadProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace ovrano::faced
