#include "payload/image/JpegBands.h"

#include "payload/image/JpegSegments.h"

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

// The memory of one band's planes.
struct BandSlot {
    std::array<std::unique_ptr<std::uint8_t[]>, 3> memory;
    BandPlanes planes;
};

// Bands between the filler and the encoders. The filler takes a free slot, fills it and queues it; an
// encoder takes the oldest queued band, encodes it and frees its slot.
class BandQueue {
public:
    BandQueue(std::size_t bandCount, std::size_t slotCount)
        : m_results(bandCount), m_slots(slotCount), m_used(slotCount, false) {}

    struct Work {
        BandSlot* freeSlot = nullptr; // a slot to fill, or
        int band = -1;                // a queued band to encode, in
        BandSlot* bandSlot = nullptr;
    };
    // For the filler: a free slot, else the oldest queued band; waits while neither is there.
    Work SlotOrBand() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (!m_used[i]) {
                    m_used[i] = true;
                    return {&m_slots[i], -1, nullptr};
                }
            }
            if (!m_queued.empty()) {
                return PopLocked();
            }
            m_changed.wait(lock);
        }
    }
    // For the encoders: the oldest queued band; waits for one unless `wait` is false. Nothing when
    // the queue is closed and empty, or (not waiting) empty.
    Work Band(bool wait) {
        std::unique_lock lock(m_mutex);
        if (wait) {
            m_changed.wait(lock, [&] { return !m_queued.empty() || m_closed; });
        }
        return m_queued.empty() ? Work{} : PopLocked();
    }
    void Push(int band, BandSlot* slot) {
        {
            const std::lock_guard lock(m_mutex);
            m_queued.emplace_back(band, slot);
        }
        m_changed.notify_all();
    }
    void Done(int band, BandSlot* slot, JpegBytes jpeg) {
        {
            const std::lock_guard lock(m_mutex);
            if (!jpeg.data) {
                m_failed = true;
            }
            m_results[static_cast<std::size_t>(band)] = std::move(jpeg);
            m_used[static_cast<std::size_t>(slot - m_slots.data())] = false;
        }
        m_changed.notify_all();
    }
    // No more bands come: waiting encoders return.
    void Close() {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    bool Failed() {
        const std::lock_guard lock(m_mutex);
        return m_failed;
    }
    // Read once every thread is done.
    std::vector<JpegBytes>& Results() { return m_results; }

private:
    Work PopLocked() {
        const auto [band, slot] = m_queued.front();
        m_queued.pop_front();
        return {nullptr, band, slot};
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int, BandSlot*>> m_queued;
    std::vector<JpegBytes> m_results;
    std::vector<BandSlot> m_slots;
    std::vector<bool> m_used;
    bool m_closed = false;
    bool m_failed = false;
};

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

// Gives the slot memory for its planes; false when memory runs out.
bool Provide(BandSlot& slot, std::span<const PlaneShape> planes, int bandHeight) {
    if (slot.memory[0]) {
        return true;
    }
    try {
        for (std::size_t i = 0; i < planes.size(); ++i) {
            const auto rows = static_cast<std::size_t>(bandHeight / planes[i].rowsPerRow);
            slot.memory[i] = std::make_unique_for_overwrite<std::uint8_t[]>(planes[i].stride * rows);
            slot.planes.rows[i] = slot.memory[i].get();
            slot.planes.strides[i] = planes[i].stride;
        }
    } catch (const std::bad_alloc&) {
        slot.memory = {};
        return false;
    }
    return true;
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
    const int mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (height + mcuHeight - 1) / mcuHeight;
    if (count < 2 || static_cast<long long>(width) * height < kBandsFromPixels || mcuRows < 2 ||
        height > 0xFFFF || mcusPerRow > static_cast<int>(kMaxRestartInterval)) {
        TjHandle compressor(tjInitCompress());
        return compressor ? encode(compressor.get(), 0, height) : JpegBytes{};
    }
    // As many bands as threads, each within the longest restart interval a marker can state.
    const int maxBandRows = static_cast<int>(kMaxRestartInterval) / mcusPerRow;
    const int bandMcuRows =
        std::min((mcuRows + static_cast<int>(count) - 1) / static_cast<int>(count), maxBandRows);
    const int bandCount = (mcuRows + bandMcuRows - 1) / bandMcuRows;
    const int bandHeight = bandMcuRows * mcuHeight;

    std::vector<JpegBytes> bands(static_cast<std::size_t>(bandCount));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        TjHandle compressor(tjInitCompress());
        if (!compressor) {
            failed = true;
            return;
        }
        for (int i = next++; i < bandCount && !failed; i = next++) {
            const int top = i * bandHeight;
            bands[static_cast<std::size_t>(i)] =
                encode(compressor.get(), top, std::min(bandHeight, height - top));
            if (!bands[static_cast<std::size_t>(i)].data) {
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (unsigned i = 1; i < count && static_cast<int>(i) < bandCount; ++i) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer threads than cores: the ones that started, and this one, take every band.
        }
        work();
    }
    if (failed) {
        return {};
    }
    return JoinJpegBands(bands, height, bandMcuRows, mcusPerRow);
}

JpegBytes EncodeStreamed(int width, int height, int mcuWidth, int mcuHeight,
                         std::span<const PlaneShape> planes, const BandFiller& fill,
                         const FilledBandEncoder& encode, unsigned threads) {
    if (width <= 0 || height <= 0 || planes.empty() || planes.size() > 3) {
        return {};
    }
    const unsigned count = ThreadCount(threads);
    const int mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (height + mcuHeight - 1) / mcuHeight;
    std::size_t bytesPerMcuRow = 0;
    for (const PlaneShape& plane : planes) {
        bytesPerMcuRow += plane.stride * static_cast<std::size_t>(mcuHeight / plane.rowsPerRow);
    }
    int bandMcuRows = mcuRows;
    if (static_cast<long long>(width) * height >= kBandsFromPixels && height <= 0xFFFF &&
        mcusPerRow <= static_cast<int>(kMaxRestartInterval)) {
        // A small share of the picture a band, and two bands a thread at least, so that filling one
        // overlaps encoding another.
        const std::size_t pictureBytes = bytesPerMcuRow * static_cast<std::size_t>(mcuRows);
        const std::size_t bandBytes =
            std::clamp(pictureBytes / kStreamBandsPerPicture, kStreamBandBytes / 32, kStreamBandBytes);
        const auto fitting = static_cast<int>(std::min<std::size_t>(
            std::max<std::size_t>(bandBytes / std::max<std::size_t>(bytesPerMcuRow, 1), 1),
            static_cast<std::size_t>((mcuRows + 2 * count - 1) / (2 * count))));
        bandMcuRows = std::min(fitting, static_cast<int>(kMaxRestartInterval) / mcusPerRow);
    }
    const int bandCount = (mcuRows + bandMcuRows - 1) / bandMcuRows;
    const int bandHeight = bandMcuRows * mcuHeight;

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
    {
        std::vector<std::jthread> helpers;
        try {
            for (unsigned i = 1; i < count && static_cast<int>(i) < bandCount; ++i) {
                helpers.emplace_back([&] {
                    TjHandle compressor;
                    for (BandQueue::Work work = queue.Band(true); work.bandSlot; work = queue.Band(true)) {
                        encodeOne(compressor, work);
                    }
                });
            }
        } catch (const std::system_error&) {
            // Fewer threads than cores: this one encodes what the others do not.
        }
        TjHandle compressor;
        for (int band = 0; band < bandCount && !queue.Failed();) {
            const BandQueue::Work work = queue.SlotOrBand();
            if (!work.freeSlot) {
                encodeOne(compressor, work); // every slot is taken: help the encoders
                continue;
            }
            const int top = band * bandHeight;
            if (!Provide(*work.freeSlot, planes, bandHeight) ||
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
    }
    if (queue.Failed()) {
        return {};
    }
    std::vector<JpegBytes>& bands = queue.Results();
    if (bandCount == 1) {
        return std::move(bands.front());
    }
    return JoinJpegBands(bands, height, bandMcuRows, mcusPerRow);
}

} // namespace ovrano
