/*
 * Checks the ids a store gives out, its limit on the number of faces and its limit on their age.
 * Each test fills a store of its own with descriptors that differ in their first element and looks
 * them up by the returned ids. The age test passes in a clock moved by hand, so hours go by
 * without waiting.
 */
#include "faced/FaceStore.h"

#include <gtest/gtest.h>
#include <set>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

FaceDescriptor Descriptor(float first) {
    FaceDescriptor descriptor{};
    descriptor[0] = first;
    return descriptor;
}

class ManualClock {
public:
    FaceStore::Clock Function() {
        // The function keeps a pointer to this clock, so the clock has to outlive the store that
        // calls it.
        return [this] { return m_now; };
    }
    void Advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now{1h};
};

TEST(FaceStore, IdsAreRandomHexAndFindTheirDescriptor) {
    FaceStore store(100, 1h);
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = store.Add(Descriptor(static_cast<float>(i)));
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
        const auto found = store.Find(id);
        ASSERT_TRUE(found);
        EXPECT_EQ((*found)[0], static_cast<float>(i));
    }
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_FALSE(store.Find("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(store.Find(""));
}

TEST(FaceStore, DropsTheOldestFaceBeyondItsCount) {
    FaceStore store(2, 1h);
    const std::string first = store.Add(Descriptor(1));
    const std::string second = store.Add(Descriptor(2));
    const std::string third = store.Add(Descriptor(3));
    EXPECT_FALSE(store.Find(first));
    EXPECT_TRUE(store.Find(second));
    EXPECT_TRUE(store.Find(third));
    EXPECT_EQ(store.Size(), 2u);
}

TEST(FaceStore, ForgetsFacesOnceTheyReachTheirAge) {
    ManualClock clock;
    FaceStore store(10, 1h, clock.Function());
    const std::string early = store.Add(Descriptor(1));
    clock.Advance(30min);
    const std::string later = store.Add(Descriptor(2));
    // 30 + 29 = 59 minutes is still within the hour; one more makes exactly 60, which already
    // counts as too old, while the later face is then only 30 minutes old.
    clock.Advance(29min);
    EXPECT_TRUE(store.Find(early));
    clock.Advance(1min);
    EXPECT_FALSE(store.Find(early)) << "an hour old";
    EXPECT_TRUE(store.Find(later));
    EXPECT_EQ(store.Size(), 1u);
    clock.Advance(30min);
    EXPECT_FALSE(store.Find(later));
    EXPECT_EQ(store.Size(), 0u);
}

} // namespace

} // namespace ovrano::faced
