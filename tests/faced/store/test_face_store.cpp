// The cases that every face store must pass, run against the memory store and against a real Redis,
// then what only the memory store does (its bound on the number of faces and its clock).
#include "faced/store/MemoryFaceStore.h"
#include "faced/store/RedisFaceStore.h"
#include "support/RedisTestServer.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// Checks stores by adding face records and reading them back by id, or by counting them for an
// owner. The parameter of AnyStore names the backend: SetUp starts a Redis server for "redis"
// alone, and Make then opens a store on that server or builds one in memory, so it relies on SetUp
// having run. The later tests build MemoryFaceStore directly, with a small bound or a ManualClock
// where eviction or expiry must fall at an exact point. Record gives each face a recognisable
// first value in a descriptor of full length.
FaceRecord Record(float first) {
    FaceRecord record;
    record.descriptor = {DescriptorKind::kDlib, std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    record.descriptor.values[0] = first;
    return record;
}

class AnyStore : public testing::TestWithParam<std::string> {
protected:
    // A skip here keeps the test body from running, so Make never meets a null m_redis in a
    // "redis" run.
    void SetUp() override {
        if (GetParam() == "redis") {
            if (RedisTestServer::Program().empty()) {
                GTEST_SKIP() << "redis-server is not installed";
            }
            m_redis = std::make_unique<RedisTestServer>();
        }
    }

    // The default age of an hour outlasts any test, so only tests that pass a shorter one see
    // faces expire. A failed open is recorded as a test failure and gives null, which is why
    // callers assert the store before using it.
    std::unique_ptr<FaceStore> Make(std::chrono::milliseconds ttl = 1h) {
        if (GetParam() == "memory") {
            return std::make_unique<MemoryFaceStore>(10000, ttl);
        }
        RedisStoreOptions options;
        options.address = *ParseRedisUrl(m_redis->Url());
        options.faceTtl = ttl;
        auto store = RedisFaceStore::Open(options);
        EXPECT_TRUE(store) << store.Error();
        return store ? std::move(*store) : nullptr;
    }

    // Stays null in "memory" runs. As a fixture member it outlives the stores local to a test
    // body, so they are destroyed while the server object still exists.
    std::unique_ptr<RedisTestServer> m_redis;
};

TEST_P(AnyStore, KeepsEveryFieldOfARecordUnderARandomId) {
    const auto store = Make();
    ASSERT_TRUE(store);
    FaceRecord full;
    full.descriptor.kind = DescriptorKind::kFaceplugin;
    full.descriptor.values.resize(DescriptorLength(DescriptorKind::kFaceplugin));
    for (std::size_t i = 0; i < full.descriptor.values.size(); ++i) {
        // Sevenths with alternating signs (0, -1/7, 2/7, -3/7...) mostly have no exact binary
        // form, so a store that rounds values or drops signs fails the comparison below.
        full.descriptor.values[i] = (i % 2 ? -1.0f : 1.0f) * static_cast<float>(i) / 7.0f;
    }
    // A value this small would turn into zero if written with a fixed number of decimals.
    full.descriptor.values[5] = 1e-30f;
    full.box = FaceBox{-12, 40, 300, 310}; // cut by the left edge
    full.imageWidth = 4000;
    full.imageHeight = 3000;
    full.orientation = 270;
    full.quality.measured = true;
    full.quality.sharpness = 0.2718281828459045;
    full.quality.blockiness = 4.5;
    full.quality.width = 41;
    full.quality.visible = 0.75;
    full.quality.eyes = 0.1;
    full.quality.mouth = 1.9;
    full.quality.brightness = 17.25;
    full.quality.contrast = 3.5;
    full.quality.score = 0.03;
    full.quality.yaw = -0.44;
    full.application = "photo-kiosk";

    const auto id = store->Add(full);
    ASSERT_TRUE(id) << id.Error();
    EXPECT_TRUE(IsFaceIdShape(*id)) << *id;
    const auto other = store->Add(Record(2));
    ASSERT_TRUE(other);
    EXPECT_NE(*id, *other);

    // Asks in another order than the faces were added, with an unknown id and an empty one between
    // and after them: the answer must keep one slot per id, in the order asked, and leave the
    // unmatched slots empty.
    const auto found = store->Find({*other, "0123456789abcdef0123456789abcdef", *id, ""});
    ASSERT_TRUE(found) << found.Error();
    ASSERT_EQ(found->size(), 4u);
    ASSERT_TRUE((*found)[0]);
    EXPECT_EQ((*found)[0]->descriptor.values[0], 2.0f);
    EXPECT_FALSE((*found)[1]);
    ASSERT_TRUE((*found)[2]);
    // Equality covers the whole record, but a field left at its default above could be lost
    // unnoticed; a new field needs a distinctive value in this test.
    EXPECT_EQ(*(*found)[2], full);
    EXPECT_FALSE((*found)[3]);
    EXPECT_TRUE(store->Status().up);
}

TEST_P(AnyStore, ForgetsFacesAtTheirAge) {
    const auto store = Make(1s);
    ASSERT_TRUE(store);
    const auto id = store->Add(Record(1));
    ASSERT_TRUE(id);
    ASSERT_TRUE(store->Find({*id}).HasValue());
    EXPECT_TRUE((*store->Find({*id}))[0]);
    // Real time has to pass, since a Redis server expires keys by its own clock; 1200 ms leaves
    // 200 ms beyond the age of 1 s.
    std::this_thread::sleep_for(1200ms);
    const auto found = store->Find({*id});
    ASSERT_TRUE(found);
    EXPECT_FALSE((*found)[0]);
}

TEST_P(AnyStore, ServesManyThreadsAtOnce) {
    const auto store = Make();
    ASSERT_TRUE(store);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Each value is unique across threads, as i stays below 1000 (thread 2 uses 2000
                // to 2039), so a face mixed up with another thread's shows as a wrong value.
                const float value = static_cast<float>(t * 1000 + i);
                const auto id = store->Add(Record(value));
                // A failed add is passed on as a failed lookup, so both are counted by the same
                // check.
                const auto found = id ? store->Find({*id})
                                      : Expected<std::vector<std::optional<FaceRecord>>>(Failure{id.Error()});
                if (!found || !(*found)[0] || (*found)[0]->descriptor.values[0] != value) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(AnyStore, CountsTheFacesHeldForEachOwnerUntilTheyExpire) {
    const auto store = Make(1s);
    ASSERT_TRUE(store);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->AddFor(Record(1), "192.0.2.7"));
    }
    ASSERT_TRUE(store->AddFor(Record(2), "2001:db8::/64"));
    // A face added without an owner must not raise the count of any owner checked below.
    ASSERT_TRUE(store->Add(Record(3)));
    const auto held = [&store](const char* owner) {
        const auto count = store->HeldBy(owner);
        EXPECT_TRUE(count) << count.Error();
        // 99 matches none of the expected counts, so a failed call cannot pass for a real answer.
        return count ? *count : 99;
    };
    EXPECT_EQ(held("192.0.2.7"), 3u);
    EXPECT_EQ(held("2001:db8::/64"), 1u);
    EXPECT_EQ(held("192.0.2.8"), 0u);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(held("192.0.2.7"), 0u);
    EXPECT_EQ(held("2001:db8::/64"), 0u);
}

INSTANTIATE_TEST_SUITE_P(FaceStore, AnyStore, testing::Values("memory", "redis"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

class ManualClock {
public:
    // The returned function keeps a pointer to this clock, so the clock must be declared before
    // the store that uses it and outlive it.
    MemoryFaceStore::Clock Function() {
        return [this] { return m_now; };
    }
    void Advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now{1h};
};

// A failed lookup reads as not held. The single id asked for gives a single slot, so the first one
// can be read.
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
    // The set drops duplicates, so 50 entries mean that no id was repeated.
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
    // The store is full with one face each for "a" and "b"; this add drops the oldest, which
    // belongs to "a", although "b" is the one adding.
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
    // The early face is now exactly 60 minutes old and must be gone: the age is an exclusive
    // limit, as 59 minutes still passed. The later one is only 30 minutes old.
    clock.Advance(1min);
    EXPECT_FALSE(Holds(store, early)) << "an hour old";
    EXPECT_TRUE(Holds(store, later));
    EXPECT_EQ(store.Size(), 1u);
    clock.Advance(30min);
    EXPECT_FALSE(Holds(store, later));
    EXPECT_EQ(store.Size(), 0u);
}

struct ShapeCase {
    const char* id;
    bool shaped;
};

class FaceIdShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(FaceIdShape, OnlyIdsOfTheShapeMadeHereAreLookedUp) {
    EXPECT_EQ(IsFaceIdShape(GetParam().id), GetParam().shaped) << GetParam().id;
}

// The accepted id has 32 lower-case hex digits. Each other case breaks one rule: upper case, 31
// characters, 33 characters, a non-hex last character at the right length, and empty.
INSTANTIATE_TEST_SUITE_P(FaceStore, FaceIdShape,
                         testing::Values(ShapeCase{"0123456789abcdef0123456789abcdef", true},
                                         ShapeCase{"0123456789ABCDEF0123456789abcdef", false},
                                         ShapeCase{"0123456789abcdef0123456789abcde", false},
                                         ShapeCase{"0123456789abcdef0123456789abcdef0", false},
                                         ShapeCase{"0123456789abcdef0123456789abcde*", false},
                                         ShapeCase{"", false}));

} // namespace

} // namespace ovrano::faced
