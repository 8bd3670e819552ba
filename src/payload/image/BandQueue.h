// Bands of a streamed picture between the thread that fills them and the threads that encode them, in
// a fixed number of slots: the filler takes a free slot, fills it and queues it; an encoder takes the
// oldest queued band, encodes it and frees its slot. Thread-safe.
#pragma once

#include "payload/image/JpegBands.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace ovrano {

// The memory of one band's planes, given on first use and kept for the bands that follow.
struct BandSlot {
    std::array<std::unique_ptr<std::uint8_t[]>, 3> memory;
    BandPlanes planes;

    // Memory for `planes` of a band `bandHeight` picture rows high; false when memory runs out.
    bool Provide(std::span<const PlaneShape> shapes, int bandHeight);
};

// `bandCount` bands through `slotCount` slots; each band's JPEG is kept until Results().
class BandQueue {
public:
    BandQueue(std::size_t bandCount, std::size_t slotCount);

    struct Work {
        BandSlot* freeSlot = nullptr; // a slot to fill, or
        int band = -1;                // a queued band to encode, in
        BandSlot* bandSlot = nullptr;
    };
    // For the filler: a free slot, else the oldest queued band; waits while neither is there.
    Work SlotOrBand();
    // For the encoders: the oldest queued band; waits for one unless `wait` is false. Nothing when the
    // queue is closed and empty, or (not waiting) empty.
    Work Band(bool wait);
    void Push(int band, BandSlot* slot);
    // The band's JPEG (empty: it failed) and its slot free again.
    void Done(int band, BandSlot* slot, JpegBytes jpeg);
    // No more bands come: waiting encoders return.
    void Close();
    bool Failed();
    // Read once every thread is done.
    std::vector<JpegBytes>& Results() { return m_results; }

private:
    Work PopLocked();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int, BandSlot*>> m_queued;
    std::vector<JpegBytes> m_results;
    std::vector<BandSlot> m_slots;
    std::vector<bool> m_used;
    bool m_closed = false;
    bool m_failed = false;
};

} // namespace ovrano
