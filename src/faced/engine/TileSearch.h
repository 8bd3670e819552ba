// The plan of the last search for small faces: when the search copy of a large picture holds no face,
// the picture is searched at full resolution, and enlarged, in overlapping tiles.
#pragma once

#include "faced/engine/FaceEngine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ovrano::faced {

// A rectangle of the picture, in its pixels.
struct Tile {
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
};

// Tiles at most `side` long covering a width x height picture, neighbours overlapping by at least
// `overlap` (less than side): every square of at most `overlap` pixels in the picture lies wholly inside
// one. The fewest such tiles, all of one size, spread evenly so that they overlap no more than they
// must; row by row from the top left; none for an empty picture.
std::vector<Tile> CoverWithTiles(long width, long height, long side, long overlap);

// The tiles of a width x height picture reordered, those whose middle lies nearest the picture's first
// (in their order where equally near): a photo's subject is most often near its middle, and a search cut
// short by its time budget has seen those.
void MiddleFirst(std::vector<Tile>& tiles, long width, long height);

// One sweep over the picture: tiles of at most `side` picture pixels overlapping by `overlap`, each
// searched enlarged `factor` times by a detector that builds `levels` levels of its picture pyramid (at
// least 1), as many as the faces the sweep is for need.
struct TilePass {
    double factor = 1;
    long side = 0;
    long overlap = 0;
    int levels = 1;
};

// The sweeps for a picture whose search copy was `searchScale` times its size (below 1), for a
// detector that finds faces from `smallestFace` pixels of its input: at full resolution for the faces
// the copy made too small, then enlarged twice for faces down to half of smallestFace; each with the
// pyramid levels of its own faces only.
std::vector<TilePass> SmallFacePasses(double searchScale, double smallestFace);

// Of faces found twice in overlapping tiles, the better scored one: drops every face whose box
// overlaps a better scored face's box by more than a third of the smaller box.
void DropDuplicates(std::vector<DetectedFace>& faces);

// How long a search in tiles may go on starting tiles. It counts the processor time its threads spend
// on tiles, not the time on the clock, so that how much of a picture is searched does not depend on how
// busy the machine is; the clock only stops it at kWallFactor times the budget, so that an overloaded
// machine still answers. Thread-safe: the searching threads share one.
class TileBudget {
public:
    static constexpr int kWallFactor = 3;

    TileBudget(std::chrono::nanoseconds processorTime, std::chrono::steady_clock::time_point start);

    // Whether another tile may be started at `now`.
    bool MayStart(std::chrono::steady_clock::time_point now) const;
    // Adds processor time spent on a tile.
    void Spend(std::chrono::nanoseconds processorTime);

private:
    std::chrono::nanoseconds m_budget;
    std::chrono::steady_clock::time_point m_wallDeadline;
    std::atomic<std::int64_t> m_spent{0};
};

// Processor time the calling thread has used so far.
std::chrono::nanoseconds ThreadProcessorTime();

} // namespace ovrano::faced
