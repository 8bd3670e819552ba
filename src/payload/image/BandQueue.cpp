/*
 * Passes slots and bands between filler and encoders under one mutex, with one condition variable
 * for both kinds of waiting. A slot handed out by SlotOrBand stays taken through Push and encoding
 * until Done, so the slot count bounds the bands held at once. A popped band must reach Done even
 * when it failed, or its slot is never reused.
 */
#include "payload/image/BandQueue.h"

#include <new>

namespace ovrano {

bool BandSlot::Provide(std::span<const PlaneShape> shapes, int bandHeight) {
    // A slot that has memory keeps its first layout, so later calls must not need larger planes.
    if (memory[0]) {
        return true;
    }
    try {
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const auto rows = static_cast<std::size_t>(bandHeight / shapes[i].rowsPerRow);
            memory[i] = std::make_unique_for_overwrite<std::uint8_t[]>(shapes[i].stride * rows);
            planes.rows[i] = memory[i].get();
            planes.strides[i] = shapes[i].stride;
        }
    } catch (const std::bad_alloc&) {
        // Drops the planes already allocated, so memory[0] is null again and a later call retries.
        memory = {};
        return false;
    }
    return true;
}

BandQueue::BandQueue(std::size_t bandCount, std::size_t slotCount)
    : m_results(bandCount), m_slots(slotCount), m_used(slotCount, false) {}

BandQueue::Work BandQueue::SlotOrBand() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            if (!m_used[i]) {
                m_used[i] = true;
                return {&m_slots[i], -1, nullptr};
            }
        }
        // With every slot taken, the filler encodes a band itself instead of idling.
        if (!m_queued.empty()) {
            return PopLocked();
        }
        m_changed.wait(lock);
    }
}

BandQueue::Work BandQueue::Band(bool wait) {
    std::unique_lock lock(m_mutex);
    if (wait) {
        m_changed.wait(lock, [&] { return !m_queued.empty() || m_closed; });
    }
    return m_queued.empty() ? Work{} : PopLocked();
}

void BandQueue::Push(int band, BandSlot* slot) {
    {
        const std::lock_guard lock(m_mutex);
        m_queued.emplace_back(band, slot);
    }
    // Filler and encoders share this condition, so waking just one could pick a thread that cannot
    // proceed.
    m_changed.notify_all();
}

void BandQueue::Done(int band, BandSlot* slot, JpegBytes jpeg) {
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

void BandQueue::Close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool BandQueue::Failed() {
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

// The caller holds m_mutex and has checked that the queue is not empty.
BandQueue::Work BandQueue::PopLocked() {
    const auto [band, slot] = m_queued.front();
    m_queued.pop_front();
    return {nullptr, band, slot};
}

} // namespace ovrano
