/*
 * Searches a large picture for small faces, tile by tile, in up to two passes: at full size, then
 * enlarged if the first found nothing. In each pass the calling thread and three side jobs run the
 * same loop, drawing tile numbers from one atomic counter and adding faces to one list under a
 * mutex. One TileBudget covers both passes, so the second has only what the first left. At the end
 * the faces seen twice are merged.
 */
#include "faced/engine/SmallFaces.h"

#include "faced/engine/DlibImages.h"
#include "faced/engine/FaceModelsImpl.h"
#include "faced/engine/HogFaces.h"
#include "faced/engine/TileSearch.h"

#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace ovrano::faced {

namespace {

// The HOG detector's smallest face, in pixels of its input.
constexpr double kHogSmallestFace = 80;
// A tile whose brightness spreads less than this (standard deviation, grey levels) holds no face.
constexpr double kFlatSpread = 2;

} // namespace

// m_detector is declared after m_models, so it can be read from the member here; the parameter has
// been moved from by then.
SmallFaces::SmallFaces(std::shared_ptr<const FaceModels> models, std::chrono::milliseconds budget,
                       std::shared_ptr<SideWork> sideWork)
    : m_models(std::move(models)), m_budget(budget), m_sideWork(std::move(sideWork)),
      m_detector(m_models->Get().detector) {}

std::vector<DetectedFace> SmallFaces::Find(const RgbImage& image, DetectionBudget& detection) {
    const double searchScale = HogSearchScale(image);
    if (searchScale >= 1) {
        return {};
    }
    // The tiles' own budget, within what is left of the detection's.
    std::chrono::nanoseconds tileTime = m_budget;
    if (detection.Bounded()) {
        tileTime = std::min(tileTime, detection.Remaining());
    }
    TileBudget budget(tileTime, std::chrono::steady_clock::now());
    std::atomic<bool> stopped{false};
    GrayMatrix grey;
    dlib::assign_image(grey, faced_view::RgbView{&image});
    std::vector<DetectedFace> faces;
    // For a searchScale of 0.5 the full-size pass has tiles of up to 2000 px overlapping by at
    // least 1.25 * 80 / 0.5 = 200, and 7 levels; a 4000 x 3000 picture then takes 3 x 2 tiles. The
    // enlarged pass has tiles of up to 1000 px, doubled before the search.
    for (const TilePass& pass : SmallFacePasses(searchScale, kHogSmallestFace)) {
        std::vector<Tile> tiles = CoverWithTiles(grey.nc(), grey.nr(), pass.side, pass.overlap);
        MiddleFirst(tiles, grey.nc(), grey.nr());
        std::atomic<std::size_t> next{0};
        std::mutex found;
        const auto work = [&](dlib::frontal_face_detector& detector, bool side) {
            const auto began = ThreadProcessorTime();
            // Each index is handed out once, so no two threads search the same tile.
            std::size_t i = next++;
            for (; i < tiles.size() && budget.MayStart(std::chrono::steady_clock::now()); i = next++) {
                const auto started = ThreadProcessorTime();
                const Tile& tile = tiles[i];
                // dlib's rectangles include their right and bottom edges, hence the - 1.
                GrayMatrix part =
                    dlib::subm(grey, dlib::rectangle(tile.left, tile.top, tile.left + tile.width - 1,
                                                     tile.top + tile.height - 1));
                if (dlib::stddev(dlib::matrix_cast<double>(part)) < kFlatSpread) {
                    budget.Spend(ThreadProcessorTime() - started);
                    continue;
                }
                if (pass.factor != 1) {
                    GrayMatrix enlarged(std::lround(part.nr() * pass.factor),
                                        std::lround(part.nc() * pass.factor));
                    dlib::resize_image(part, enlarged);
                    part = std::move(enlarged);
                }
                const std::vector<Candidate> candidates =
                    HogSearch(detector, part, pass.factor, 0, m_models->Get().landmarks);
                budget.Spend(ThreadProcessorTime() - started);
                // Taken only after the search, so that threads wait for each other just while
                // adding faces.
                const std::lock_guard lock(found);
                for (const Candidate& candidate : candidates) {
                    DetectedFace face;
                    // The candidate's rectangle counts in pixels of the tile before enlarging, so
                    // adding the tile's corner is enough.
                    face.box.left = tile.left + std::lround(candidate.rect.left());
                    face.box.top = tile.top + std::lround(candidate.rect.top());
                    face.box.width = std::max(1L, std::lround(candidate.rect.width()));
                    face.box.height = std::max(1L, std::lround(candidate.rect.height()));
                    face.score = candidate.score;
                    face.size = candidate.size;
                    faces.push_back(face);
                }
            }
            // An index still within the list was drawn but refused by the budget: that tile stays
            // unsearched.
            if (i < tiles.size()) {
                stopped = true;
            }
            // The calling thread's own time is on the detection's clock already.
            if (side) {
                detection.Spend(ThreadProcessorTime() - began);
            }
        };
        // A detector per thread (each keeps its own buffers), of the levels the sweep needs.
        std::array<dlib::frontal_face_detector, 4> detectors;
        for (dlib::frontal_face_detector& detector : detectors) {
            detector = WithLevels(m_detector, pass.levels);
        }
        std::array<std::future<void>, 3> helpers;
        for (std::size_t i = 0; i < helpers.size(); ++i) {
            helpers[i] = m_sideWork->Run([&, i] { work(detectors[i + 1], true); });
        }
        work(detectors[0], false);
        for (auto& helper : helpers) {
            helper.get();
        }
        if (!faces.empty()) {
            break;
        }
    }
    // Tiles left unsearched because the detection's budget ran out leave the search cut short.
    if (faces.empty() && stopped && tileTime < m_budget) {
        // Called for its effect, not its answer: it marks the detection as cut short if no time
        // remains. When the tiles' own budget was the tighter one, nothing is marked.
        detection.MayStart();
    }
    // Overlapping tiles can both report a face; the better score is kept.
    DropDuplicates(faces);
    return faces;
}

} // namespace ovrano::faced
