// What only the memory store does: its bound on the number of faces and its clock.
#include "faced/store/MemoryFaceStore.h"
#include "faced/store/StoreRecords.h"

#include <gtest/gtest.h>
#include <set>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

class ManualClock {
public:
    MemoryFaceStore::Clock Function() {
        return [this] { return m_now; };
    }
    void Advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now{1h};
};

bool Holds(MemoryFaceStore& store, const std::string& id) {
    const auto found = store.Find({id});
    return found && (*found)[0].has_value();
}

TEST(MemoryFaceStore, IdsAreRandomHex) {
    MemoryFaceStore store(100, 1h);
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const auto id = store.Add(Record(static_cast<float>(i)));
        ASSERT_TRUE(id);
        ASSERT_EQ(id->size(), 32u);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST(MemoryFaceStore, DropsTheOldestFaceBeyondItsCount) {
    MemoryFaceStore store(2, 1h);
    const std::string first = *store.Add(Record(1));
    const std::string second = *store.Add(Record(2));
    const std::string third = *store.Add(Record(3));
    EXPECT_FALSE(Holds(store, first));
    EXPECT_TRUE(Holds(store, second));
    EXPECT_TRUE(Holds(store, third));
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_EQ(store.Status().facesHeld, 2u);
}

TEST(MemoryFaceStore, AFaceDroppedToMakeRoomNoLongerCountsForItsOwner) {
    MemoryFaceStore store(2, 1h);
    ASSERT_TRUE(store.AddFor(Record(1), "a"));
    ASSERT_TRUE(store.AddFor(Record(2), "b"));
    ASSERT_TRUE(store.AddFor(Record(3), "b"));
    EXPECT_EQ(*store.HeldBy("a"), 0u);
    EXPECT_EQ(*store.HeldBy("b"), 2u);
}

TEST(MemoryFaceStore, ForgetsFacesOnceTheyReachTheirAge) {
    ManualClock clock;
    MemoryFaceStore store(10, 1h, clock.Function());
    const std::string early = *store.Add(Record(1));
    clock.Advance(30min);
    const std::string later = *store.Add(Record(2));
    clock.Advance(29min);
    EXPECT_TRUE(Holds(store, early));
    clock.Advance(1min);
    EXPECT_FALSE(Holds(store, early)) << "an hour old";
    EXPECT_TRUE(Holds(store, later));
    EXPECT_EQ(store.Size(), 1u);
    clock.Advance(30min);
    EXPECT_FALSE(Holds(store, later));
    EXPECT_EQ(store.Size(), 0u);
}

} // namespace

} // namespace ovrano::faced
