#include "payload/image/JpegBands.h"

#include "payload/image/BandQueue.h"
#include "payload/image/JpegSegments.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <turbojpeg.h>

namespace ovrano {

namespace {

constexpr std::uint8_t kRst0 = 0xD0;
constexpr unsigned kMaxRestartInterval = 0xFFFF;
constexpr unsigned kMaxThreads = 16;

// Where the parts of one band's file lie.
struct BandLayout {
    std::size_t sofHeight = 0; // offset of the frame height in the SOF0 segment
    std::size_t sos = 0;       // offset of the SOS marker
    std::size_t scan = 0;      // first byte of entropy-coded data
    std::size_t end = 0;       // offset of the EOI marker
};

std::optional<BandLayout> Layout(const JpegBytes& band) {
    const unsigned char* p = band.data.get();
    const std::size_t size = band.size;
    if (!p || size < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[size - 2] != 0xFF || p[size - 1] != 0xD9) {
        return std::nullopt;
    }
    BandLayout layout;
    const std::span<const std::uint8_t> bytes(p, size);
    for (auto segment = NextJpegSegment(bytes, 2); segment;
         segment = NextJpegSegment(bytes, segment->End())) {
        if (!segment->Whole() || segment->End() > size - 2) {
            return std::nullopt;
        }
        if (segment->marker == kJpegSof0 && segment->length >= 8) {
            layout.sofHeight = segment->at + 5;
        } else if (segment->marker == kJpegDri) {
            return std::nullopt; // the band has restarts of its own
        } else if (segment->marker == kJpegSos) {
            if (layout.sofHeight == 0) {
                return std::nullopt;
            }
            layout.sos = segment->at;
            layout.scan = segment->End();
            layout.end = size - 2;
            return layout;
        }
    }
    return std::nullopt;
}

unsigned ThreadCount(unsigned requested) {
    const unsigned cores = requested != 0 ? requested : std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxThreads);
}

// Runs `helper` as `helpers` jobs of a pool of that many threads and `caller` on this thread, and
// returns when all have ended. Where fewer threads can be started, the ones that did run the jobs in
// turn (each helper returns once the work is taken); where none can, this thread does the work alone.
template <class Helper, class Caller>
void RunWithHelpers(unsigned helpers, const Helper& helper, const Caller& caller) {
    std::optional<WorkerPool> pool;
    if (helpers > 0) {
        try {
            pool.emplace(helpers);
        } catch (const std::system_error&) {
        }
    }
    for (unsigned i = 0; pool && i < helpers; ++i) {
        pool->Post(helper);
    }
    caller();
}

// How a picture is cut into bands of whole MCU rows.
struct BandPlan {
    int mcusPerRow = 0;
    int mcuRows = 0;
    int bandMcuRows = 0;
    int bandCount = 1;
    int bandHeight = 0;
};

// The picture in one band.
BandPlan OneBand(int width, int height, int mcuWidth, int mcuHeight) {
    BandPlan plan;
    plan.mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    plan.mcuRows = (height + mcuHeight - 1) / mcuHeight;
    plan.bandMcuRows = plan.mcuRows;
    plan.bandHeight = plan.mcuRows * mcuHeight;
    return plan;
}

// Whether bands pay (a picture from kBandsFromPixels on) and can be joined: a height that the frame
// header holds, and a band's MCU row within the longest restart interval that a marker can state.
bool Bandable(const BandPlan& plan, int width, int height) {
    return static_cast<long long>(width) * height >= kBandsFromPixels && height <= 0xFFFF &&
           plan.mcusPerRow <= static_cast<int>(kMaxRestartInterval);
}

// The plan with bands of `rows` MCU rows at most, each within the longest restart interval.
BandPlan WithBandRows(BandPlan plan, int rows) {
    const int mcuHeight = plan.bandHeight / plan.bandMcuRows;
    plan.bandMcuRows = std::max(1, std::min(rows, static_cast<int>(kMaxRestartInterval) / plan.mcusPerRow));
    plan.bandCount = (plan.mcuRows + plan.bandMcuRows - 1) / plan.bandMcuRows;
    plan.bandHeight = plan.bandMcuRows * mcuHeight;
    return plan;
}

// The band's bytes in a buffer of their own size. The encoder's buffer has room for the worst case;
// freed at once, it is taken again for the next band, so that its pages stay few, where holding every
// band's until the join would spread the written parts over many.
JpegBytes Compact(JpegBytes jpeg) {
    if (!jpeg.data || jpeg.size > INT32_MAX) {
        return {};
    }
    JpegBytes out;
    out.data.reset(tjAlloc(static_cast<int>(std::max<std::size_t>(jpeg.size, 1))));
    if (!out.data) {
        return {};
    }
    std::memcpy(out.data.get(), jpeg.data.get(), jpeg.size);
    out.size = jpeg.size;
    return out;
}

} // namespace

JpegBytes JoinJpegBands(const std::vector<JpegBytes>& bands, int height, int restartRows, int mcusPerRow) {
    const auto interval =
        static_cast<unsigned long long>(restartRows) * static_cast<unsigned long long>(mcusPerRow);
    if (bands.empty() || height <= 0 || height > 0xFFFF || interval == 0 || interval > kMaxRestartInterval) {
        return {};
    }
    std::vector<BandLayout> layouts;
    layouts.reserve(bands.size());
    std::size_t total = 0;
    for (const JpegBytes& band : bands) {
        const auto layout = Layout(band);
        if (!layout) {
            return {};
        }
        // Same tables, sampling and size but for the height: the scans then fit together.
        const BandLayout& first = layouts.empty() ? *layout : layouts.front();
        const unsigned char* a = bands.front().data.get();
        const unsigned char* b = band.data.get();
        if (layout->scan != first.scan || layout->sofHeight != first.sofHeight ||
            std::memcmp(a, b, first.sofHeight) != 0 ||
            std::memcmp(a + first.sofHeight + 2, b + first.sofHeight + 2, first.scan - first.sofHeight - 2) !=
                0) {
            return {};
        }
        layouts.push_back(*layout);
        total += layout->end - layout->scan + 2;
    }
    const BandLayout& first = layouts.front();
    total += first.scan + 6 + 2;

    if (total > INT32_MAX) {
        return {};
    }
    JpegBytes out;
    out.data.reset(tjAlloc(static_cast<int>(total)));
    if (!out.data) {
        return {};
    }
    unsigned char* w = out.data.get();
    const unsigned char* head = bands.front().data.get();
    std::memcpy(w, head, first.sos);
    w[first.sofHeight] = static_cast<unsigned char>(height >> 8);
    w[first.sofHeight + 1] = static_cast<unsigned char>(height & 0xFF);
    w += first.sos;
    const unsigned char dri[6] = {0xFF,
                                  kJpegDri,
                                  0,
                                  4,
                                  static_cast<unsigned char>(interval >> 8),
                                  static_cast<unsigned char>(interval & 0xFF)};
    std::memcpy(w, dri, sizeof dri);
    w += sizeof dri;
    std::memcpy(w, head + first.sos, first.scan - first.sos);
    w += first.scan - first.sos;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) {
            *w++ = 0xFF;
            *w++ = static_cast<unsigned char>(kRst0 + (i - 1) % 8);
        }
        const BandLayout& layout = layouts[i];
        std::memcpy(w, bands[i].data.get() + layout.scan, layout.end - layout.scan);
        w += layout.end - layout.scan;
    }
    *w++ = 0xFF;
    *w++ = 0xD9;
    out.size = static_cast<std::size_t>(w - out.data.get());
    return out;
}

JpegBytes EncodeInBands(int width, int height, int mcuWidth, int mcuHeight, const BandEncoder& encode,
                        unsigned threads) {
    const unsigned count = ThreadCount(threads);
    BandPlan plan = OneBand(width, height, mcuWidth, mcuHeight);
    if (count < 2 || plan.mcuRows < 2 || !Bandable(plan, width, height)) {
        TjHandle compressor(tjInitCompress());
        return compressor ? encode(compressor.get(), 0, height) : JpegBytes{};
    }
    // As many bands as threads.
    plan = WithBandRows(plan, (plan.mcuRows + static_cast<int>(count) - 1) / static_cast<int>(count));

    std::vector<JpegBytes> bands(static_cast<std::size_t>(plan.bandCount));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        TjHandle compressor(tjInitCompress());
        if (!compressor) {
            failed = true;
            return;
        }
        for (int i = next++; i < plan.bandCount && !failed; i = next++) {
            const int top = i * plan.bandHeight;
            bands[static_cast<std::size_t>(i)] =
                encode(compressor.get(), top, std::min(plan.bandHeight, height - top));
            if (!bands[static_cast<std::size_t>(i)].data) {
                failed = true;
            }
        }
    };
    RunWithHelpers(std::min<unsigned>(count - 1, static_cast<unsigned>(plan.bandCount - 1)), work, work);
    if (failed) {
        return {};
    }
    return JoinJpegBands(bands, height, plan.bandMcuRows, plan.mcusPerRow);
}

JpegBytes EncodeStreamed(int width, int height, int mcuWidth, int mcuHeight,
                         std::span<const PlaneShape> planes, const BandFiller& fill,
                         const FilledBandEncoder& encode, unsigned threads) {
    if (width <= 0 || height <= 0 || planes.empty() || planes.size() > 3) {
        return {};
    }
    const unsigned count = ThreadCount(threads);
    BandPlan plan = OneBand(width, height, mcuWidth, mcuHeight);
    if (Bandable(plan, width, height)) {
        std::size_t bytesPerMcuRow = 0;
        for (const PlaneShape& plane : planes) {
            bytesPerMcuRow += plane.stride * static_cast<std::size_t>(mcuHeight / plane.rowsPerRow);
        }
        // A small share of the picture a band, and two bands a thread at least, so that filling one
        // overlaps encoding another.
        const std::size_t pictureBytes = bytesPerMcuRow * static_cast<std::size_t>(plan.mcuRows);
        const std::size_t bandBytes =
            std::clamp(pictureBytes / kStreamBandsPerPicture, kStreamBandBytes / 32, kStreamBandBytes);
        plan = WithBandRows(
            plan, static_cast<int>(std::min<std::size_t>(
                      std::max<std::size_t>(bandBytes / std::max<std::size_t>(bytesPerMcuRow, 1), 1),
                      static_cast<std::size_t>((plan.mcuRows + 2 * count - 1) / (2 * count)))));
    }
    const int bandCount = plan.bandCount;
    const int bandHeight = plan.bandHeight;

    BandQueue queue(static_cast<std::size_t>(bandCount),
                    std::min<std::size_t>(count + 1, static_cast<std::size_t>(bandCount)));
    auto encodeOne = [&](TjHandle& compressor, const BandQueue::Work& work) {
        JpegBytes jpeg;
        if (!compressor) {
            compressor.reset(tjInitCompress());
        }
        if (compressor && !queue.Failed()) {
            const int top = work.band * bandHeight;
            jpeg = Compact(
                encode(compressor.get(), work.bandSlot->planes, top, std::min(bandHeight, height - top)));
        }
        queue.Done(work.band, work.bandSlot, std::move(jpeg));
    };
    const auto encodeQueued = [&] {
        TjHandle compressor;
        for (BandQueue::Work work = queue.Band(true); work.bandSlot; work = queue.Band(true)) {
            encodeOne(compressor, work);
        }
    };
    // This thread fills the bands, and encodes when every slot is taken and what is left at the end.
    const auto fillAndEncode = [&] {
        TjHandle compressor;
        for (int band = 0; band < bandCount && !queue.Failed();) {
            const BandQueue::Work work = queue.SlotOrBand();
            if (!work.freeSlot) {
                encodeOne(compressor, work); // every slot is taken: help the encoders
                continue;
            }
            const int top = band * bandHeight;
            if (!work.freeSlot->Provide(planes, bandHeight) ||
                !fill(work.freeSlot->planes, top, std::min(bandHeight, height - top))) {
                queue.Done(band, work.freeSlot, {});
                break;
            }
            queue.Push(band++, work.freeSlot);
        }
        for (BandQueue::Work work = queue.Band(false); work.bandSlot; work = queue.Band(false)) {
            encodeOne(compressor, work);
        }
        queue.Close();
    };
    RunWithHelpers(std::min<unsigned>(count - 1, static_cast<unsigned>(bandCount - 1)), encodeQueued,
                   fillAndEncode);
    if (queue.Failed()) {
        return {};
    }
    std::vector<JpegBytes>& bands = queue.Results();
    if (bandCount == 1) {
        return std::move(bands.front());
    }
    return JoinJpegBands(bands, height, plan.bandMcuRows, plan.mcusPerRow);
}

} // namespace ovrano
