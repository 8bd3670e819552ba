// Replicas of the service that keep their faces in one real Redis: a face id made on one is compared
// on another, and a Redis that goes away under load and comes back costs 503s only while it is gone.
#include "faced/service/ServiceFixture.h"
#include "faced/store/RedisFaceStore.h"
#include "support/RedisTestServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

class SharedStore : public testing::Test {
protected:
    void SetUp() override {
        if (RedisTestServer::Program().empty()) {
            GTEST_SKIP() << "redis-server is not installed";
        }
        m_redis = std::make_unique<RedisTestServer>("hunter2");
    }

    // Each replica has a store of its own, as separate processes would.
    std::unique_ptr<RedisFaceStore> OpenStore() {
        RedisStoreOptions options;
        options.address = *ParseRedisUrl(m_redis->Url());
        options.timeout = 500ms;
        auto store = RedisFaceStore::Open(options);
        EXPECT_TRUE(store) << store.Error();
        return store ? std::move(*store) : nullptr;
    }

    std::unique_ptr<RedisTestServer> m_redis;
};

TEST_F(SharedStore, AFaceIdMadeOnOneReplicaIsComparedOnTheOther) {
    const auto storeA = OpenStore();
    const auto storeB = OpenStore();
    ASSERT_TRUE(storeA && storeB);
    const RunningService a(*storeA);
    const RunningService b(*storeB);

    const auto first = a.Detect({30, 0, 0});
    ASSERT_EQ(first.status, 200) << first.body;
    const auto second = b.Detect({60, 0, 0});
    ASSERT_EQ(second.status, 200) << second.body;
    const std::string id1 = RunningService::Member(first.body, "face_id");
    const std::string id2 = RunningService::Member(second.body, "face_id");

    for (const RunningService* replica : {&a, &b}) {
        const auto compared = replica->Compare(id1, id2);
        ASSERT_EQ(compared.status, 200) << compared.body;
        EXPECT_NE(compared.body.find("\"distance\":0.3"), std::string::npos) << compared.body;
    }
    const auto health = b.Get(kHealthPath);
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_EQ(RunningService::Member(health.body, "store"), "redis");
    EXPECT_EQ(RunningService::Member(health.body, "store_state"), "up");
}

TEST_F(SharedStore, RedisStoppedAndStartedUnderLoadCostsOnly503sWhileItIsGone) {
    const auto storeA = OpenStore();
    const auto storeB = OpenStore();
    ASSERT_TRUE(storeA && storeB);
    const RunningService a(*storeA);
    const RunningService b(*storeB);

    // Clients detect on one replica and compare on the other until told to stop (or for 60 s). While the
    // store is known to be down, the 503s come at once: such a round waits a little before the next.
    std::atomic<bool> stop{false};
    std::atomic<bool> gone{false};
    std::mutex mutex;
    std::map<int, int> statuses;
    int servedWhileGone = 0;
    std::vector<std::string> oddReplies;
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&, c] {
            const RunningService& detector = c % 2 ? a : b;
            const RunningService& comparer = c % 2 ? b : a;
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (!stop && std::chrono::steady_clock::now() < end) {
                const bool wasGone = gone;
                const auto detected = detector.Detect({static_cast<std::uint8_t>(10 + c), 0, 0});
                std::vector<RunningService::Reply> replies{detected};
                const std::string id = RunningService::Member(detected.body, "face_id");
                if (detected.status == 200) {
                    replies.push_back(comparer.Compare(id, id));
                }
                if (detected.status == 503) {
                    std::this_thread::sleep_for(10ms);
                }
                std::lock_guard lock(mutex);
                for (const auto& reply : replies) {
                    ++statuses[reply.status];
                    const bool json503 =
                        reply.status == 503 && RunningService::Member(reply.body, "error") != "";
                    // 404: a face made before the restart of a store without persistence.
                    if (reply.status != 200 && reply.status != 404 && !json503) {
                        oddReplies.push_back(std::to_string(reply.status) + " " + reply.body);
                    }
                }
                servedWhileGone += wasGone && gone && detected.status == 200;
            }
        });
    }

    const auto waitFor = [&](auto condition) {
        for (int i = 0; i < 500 && !condition(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    };
    const auto count = [&](int status) {
        std::lock_guard lock(mutex);
        return statuses[status];
    };
    waitFor([&] { return count(200) >= 20; });
    m_redis->Stop();
    gone = true;
    waitFor([&] { return count(503) >= 20; });
    const auto health = a.Get(kHealthPath);
    EXPECT_EQ(health.status, 503) << health.body;
    EXPECT_EQ(RunningService::Member(health.body, "store_state"), "down");

    const int servedBefore = count(200);
    gone = false;
    m_redis->Start();
    waitFor([&] { return count(200) >= servedBefore + 20; });
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    // A replica that answers 503 at once while it knows the store down finds it back by its watcher.
    waitFor([&] { return a.Get(kHealthPath).status == 200 && b.Get(kHealthPath).status == 200; });

    EXPECT_TRUE(oddReplies.empty()) << oddReplies.size() << " odd replies, the first: " << oddReplies.front();
    EXPECT_GE(statuses[503], 20);
    EXPECT_GE(statuses[200], servedBefore + 20) << "served again once Redis was back";
    EXPECT_EQ(servedWhileGone, 0);
    EXPECT_EQ(b.Get(kHealthPath).status, 200);
    const std::string metrics = a.Get(kMetricsPath).body;
    EXPECT_NE(metrics.find("ovrano_faced_store_up 1"), std::string::npos) << metrics;
    EXPECT_EQ(metrics.find("ovrano_faced_store_errors_total 0\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("ovrano_faced_requests_total{endpoint=\"/face/Check/checking\",status=\"503\"}"),
              std::string::npos)
        << metrics;
    // Changes of the store's state are logged, not each failure, and the last says it works again.
    // Replies that were under way when Redis went may log a change back and forth.
    const std::string log = a.Log();
    int failLines = 0;
    for (std::size_t at = log.find("the face store fails: "); at != std::string::npos;
         at = log.find("the face store fails: ", at + 1)) {
        ++failLines;
    }
    EXPECT_GE(failLines, 1) << log;
    EXPECT_LT(failLines, statuses[503]) << log;
    const std::size_t back = log.rfind("the face store works again");
    EXPECT_TRUE(back != std::string::npos && back > log.rfind("the face store fails: ")) << log;
}

// A frozen Redis accepts connections and never answers: every call waits out the store's time-out. The
// comparisons must each be answered 503 within it (give or take a loaded machine), not queued behind
// one another, and /health meanwhile at once with what it last knew.
TEST_F(SharedStore, ComparisonsAreAnswered503WithinTheTimeOutWhileRedisIsFrozen) {
    const auto store = OpenStore(); // time-out 500 ms
    ASSERT_TRUE(store);
    const RunningService service(*store);
    const std::string id(32, 'a');
    ASSERT_EQ(service.Compare(id, id).status, 404);

    m_redis->Freeze();
    std::vector<std::thread> clients;
    std::vector<int> statuses(10);
    std::vector<std::chrono::milliseconds> took(10);
    for (std::size_t c = 0; c < statuses.size(); ++c) {
        clients.emplace_back([&, c] {
            const auto start = std::chrono::steady_clock::now();
            statuses[c] = service.Compare(id, id).status;
            took[c] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            start);
        });
    }
    std::this_thread::sleep_for(100ms);
    const auto healthStart = std::chrono::steady_clock::now();
    const auto health = service.Get(kHealthPath);
    const auto healthTook = std::chrono::steady_clock::now() - healthStart;
    for (std::thread& client : clients) {
        client.join();
    }
    const auto late = service.Get(kHealthPath);
    m_redis->Thaw();

    for (std::size_t c = 0; c < statuses.size(); ++c) {
        EXPECT_EQ(statuses[c], 503) << "client " << c;
        EXPECT_LT(took[c], 1200ms) << "client " << c;
    }
    EXPECT_NE(health.status, 0);
    EXPECT_LT(healthTook, 300ms);
    EXPECT_EQ(late.status, 503) << late.body;
    EXPECT_EQ(RunningService::Member(late.body, "store_state"), "down");
}

TEST_F(SharedStore, FailedGuessesAndFaceIdsHeldCountAcrossReplicas) {
    const auto storeA = OpenStore();
    const auto storeB = OpenStore();
    ASSERT_TRUE(storeA && storeB);
    ServiceLimits limits;
    limits.facesPerAddress = 3;
    const RunningService a(*storeA, limits);
    const RunningService b(*storeB, limits);
    const std::string wrong = std::string(kComparePath) + "?app_id=demo&app_key=&face_id1=a&face_id2=b";
    // Five guesses in all, taken in turn: neither replica saw five, both pause the guesser.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((i % 2 ? b : a).Get(wrong).status, 401) << i;
    }
    for (const RunningService* replica : {&a, &b}) {
        const auto paused = replica->Get(wrong);
        EXPECT_EQ(paused.status, 429) << paused.body;
    }
    EXPECT_NE(m_redis->Command({"EXISTS", "ovrano:face:client:127.0.0.1:pause"}), ":0\r\n");

    m_redis->Command({"DEL", "ovrano:face:client:127.0.0.1:pause", "ovrano:face:client:127.0.0.1:failures"});
    // Three face ids held for one address, made on either replica.
    EXPECT_EQ(a.Detect({10, 0, 0}).status, 200);
    EXPECT_EQ(b.Detect({11, 0, 0}).status, 200);
    EXPECT_EQ(a.Detect({12, 0, 0}).status, 200);
    const auto over = b.Detect({13, 0, 0});
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_NE(RunningService::Member(over.body, "error").find("3 face ids"), std::string::npos) << over.body;
}

TEST_F(SharedStore, ADetectionWhileTheStoreIsKnownDownIsRefusedBeforeAnyEngineRuns) {
    const auto store = OpenStore();
    ASSERT_TRUE(store);
    const RunningService service(*store);
    m_redis->Stop();
    for (int i = 0; i < 200 && service.Get(kHealthPath).status != 503; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const int searched = service.Searched();
    const auto refused = service.Detect({30, 0, 0});
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_NE(RunningService::Member(refused.body, "error").find("unavailable"), std::string::npos)
        << refused.body;
    EXPECT_EQ(service.Searched(), searched);
}

// Ways in which a Redis that can be reached refuses to keep a face: full under a policy that evicts
// nothing it may, and a read-only replica.
struct RefusedWrite {
    const char* name;
    const char* policy; // maxmemory-policy; empty: a replica instead
};

class RefusingStore : public SharedStore, public testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusingStore, FailsOnlyDetectionsWhileComparisonsAndHealthStayUp) {
    const auto store = OpenStore();
    ASSERT_TRUE(store);
    const RunningService writer(*store);
    const auto first = writer.Detect({30, 0, 0});
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string id = RunningService::Member(first.body, "face_id");

    // The service under test reads from the refusing store; its faces are the writer's.
    std::unique_ptr<RedisTestServer> replica;
    std::unique_ptr<RedisFaceStore> refusing;
    // The face holds no expiry, so that no policy may evict it.
    m_redis->Command({"PERSIST", "ovrano:face:" + id});
    if (*GetParam().policy != '\0') {
        m_redis->Command({"CONFIG", "SET", "maxmemory-policy", GetParam().policy});
        m_redis->Command({"CONFIG", "SET", "maxmemory", "1"});
        refusing = OpenStore();
    } else {
        m_redis->Command({"CONFIG", "SET", "repl-diskless-sync-delay", "0"});
        replica = std::make_unique<RedisTestServer>();
        replica->Command({"CONFIG", "SET", "masterauth", "hunter2"});
        replica->Command({"REPLICAOF", "127.0.0.1", std::to_string(m_redis->Port())});
        for (int i = 0; i < 500 && replica->Command({"EXISTS", "ovrano:face:" + id}) != ":1\r\n"; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        RedisStoreOptions options;
        options.address = *ParseRedisUrl(replica->Url());
        auto opened = RedisFaceStore::Open(options);
        ASSERT_TRUE(opened) << opened.Error();
        refusing = std::move(*opened);
    }
    ASSERT_TRUE(refusing);
    const RunningService service(*refusing);

    for (int round = 0; round < 3; ++round) {
        const auto detected = service.Detect({40, 0, 0});
        EXPECT_EQ(detected.status, 503) << detected.body;
        EXPECT_NE(RunningService::Member(detected.body, "error").find("did not keep the face"),
                  std::string::npos)
            << detected.body;
        std::this_thread::sleep_for(20ms); // time for the watcher to ask the store
        const auto compared = service.Compare(id, id);
        EXPECT_EQ(compared.status, 200) << compared.body;
        const auto health = service.Get(kHealthPath);
        EXPECT_EQ(health.status, 200) << health.body;
        EXPECT_EQ(RunningService::Member(health.body, "store_state"), "up");
    }
    const std::string log = service.Log();
    EXPECT_NE(log.find("the face store did not keep a face: "), std::string::npos) << log;
    EXPECT_EQ(log.find("the face store fails"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(SharedStore, RefusingStore,
                         testing::Values(RefusedWrite{"FullWithoutEviction", "noeviction"},
                                         RefusedWrite{"FullWithVolatileTtl", "volatile-ttl"},
                                         RefusedWrite{"ReadOnlyReplica", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace ovrano::faced
