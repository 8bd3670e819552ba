// CompareMany against the scripted face service: what each pair comes to, how often each picture is
// sent, the progress it reports, and a stop in the middle.
#include "core/BatchCompare.h"
#include "support/FaultyFileSystem.h"
#include "support/HttpTestServer.h"
#include "support/ScriptedFaceService.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <thread>

namespace ovrano {
namespace {

const Credentials kCredentials{L"id", L"key"};

std::wstring Wide(const std::string& path) {
    // Each byte becomes one wide character, which keeps the path intact only while it is ASCII.
    return std::wstring(path.begin(), path.end());
}

TEST(CompareMany, EachPairOnceInOrderWithTheFailureOfItsFirstFailingPicture) {
    // The first reply answers each detection and the second each comparison.
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":90})"});
    const TempDir temp;
    const std::string good = (temp.Path() / "good.bmp").string();
    WriteTinyBmp(good);
    const std::wstring missing = Wide((temp.Path() / "missing.bmp").string());
    // The good picture stands in four pairs and the missing one in three, so the counts at the end
    // show whether a picture is sent once or once per pair. The last pair has an empty path.
    const std::vector<PicturePair> pairs = {{missing, Wide(good)},
                                            {Wide(good), missing},
                                            {Wide(good), Wide(good)},
                                            {missing, missing},
                                            {L"", Wide(good)}};

    std::vector<std::size_t> order;
    std::vector<PairResult> results;
    BatchProgress last;
    // Two workers may finish pairs out of order, but the results must still be handed on by index.
    // The callbacks fill their vectors without a lock, so this test relies on them not running at
    // the same time.
    const BatchCounts counts = CompareMany(
        kCredentials, pairs, ServiceTarget{Wide(service.BaseUrl())}, DefaultFileSystem(), 2, {},
        [&](std::size_t index, PairResult result) {
            order.push_back(index);
            results.push_back(std::move(result));
        },
        [&](const BatchProgress& progress) {
            EXPECT_LE(progress.done, progress.total);
            last = progress;
        });

    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Failed pairs count as done too.
    EXPECT_EQ(last.done, 5u);
    EXPECT_EQ(last.total, 5u);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0].outcome.payloadFailed);
    EXPECT_EQ(results[0].outcome.detail, L"picture 1: file not found (No such file or directory)");
    EXPECT_EQ(results[0].failure, "file not found");
    EXPECT_EQ(results[1].outcome.detail, L"picture 2: file not found (No such file or directory)");
    EXPECT_EQ(results[2].outcome.similarity, 90.0);
    EXPECT_EQ(results[2].failure, "");
    // Both pictures are missing here, and only the first is named.
    EXPECT_EQ(results[3].outcome.detail, L"picture 1: file not found (No such file or directory)");
    EXPECT_EQ(results[4].failure, "no path");
    EXPECT_EQ(results[4].outcome.message->text, L"路径不可为空");
    // Four pairs share one detection of the good picture. Only the third pair has two usable
    // pictures, so there is one comparison and the service sees two requests in all.
    EXPECT_EQ(counts.detections, 1u);
    EXPECT_EQ(counts.comparisons, 1u);
    EXPECT_EQ(service.Requests().size(), 2u);
    EXPECT_FALSE(counts.stopped);
}

TEST(CompareMany, AStopHandsOnWhatIsDoneAndStartsNothingMore) {
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":90})"});
    const TempDir temp;
    std::vector<PicturePair> pairs;
    for (int i = 0; i < 6; ++i) {
        const std::string path = (temp.Path() / ("p" + std::to_string(i) + ".bmp")).string();
        WriteTinyBmp(path);
        pairs.push_back({Wide(path), Wide(path)});
    }
    std::stop_source stop;
    std::vector<std::size_t> order;

    const BatchCounts counts =
        CompareMany(kCredentials, pairs, ServiceTarget{Wide(service.BaseUrl())}, DefaultFileSystem(), 1,
                    stop.get_token(), [&](std::size_t index, PairResult) {
                        order.push_back(index);
                        // The stop is asked for from inside the first callback. Pairs that were
                        // already finished may still be handed on, so the checks below allow more
                        // than one result but fewer than six.
                        stop.request_stop();
                    });

    EXPECT_TRUE(counts.stopped);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 0u);
    EXPECT_LT(order.size(), pairs.size());
    // The count of pairs done has to agree with the number of results the caller received.
    EXPECT_EQ(counts.pairsDone, order.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // One worker: at most the exchange under way when the stop came follows.
    EXPECT_LE(service.Requests().size(), counts.detections + counts.comparisons + 1);
}

// The pictures are read through the file system given: one that refuses every read fails each pair by
// its first picture, of the kind it met (the file may still be looked at), and nothing is sent.
TEST(CompareMany, ReadsThePicturesThroughTheFileSystemGiven) {
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":90})"});
    const TempDir temp;
    const std::string good = (temp.Path() / "good.bmp").string();
    WriteTinyBmp(good);
    // The file exists and is readable on disk, so a failure can come only from the file system
    // passed in.
    FaultyFileSystem denying({Fault::kReadDenied});
    std::vector<PairResult> results;

    const BatchCounts counts =
        CompareMany(kCredentials, {{Wide(good), Wide(good)}, {Wide(good), Wide(good)}},
                    ServiceTarget{Wide(service.BaseUrl())}, denying, 2, {},
                    [&](std::size_t, PairResult result) { results.push_back(std::move(result)); });

    ASSERT_EQ(results.size(), 2u);
    for (const PairResult& result : results) {
        EXPECT_TRUE(result.outcome.payloadFailed);
        EXPECT_EQ(result.failure, "file not readable");
        // Only the start is compared, as the detail may go on with the system's own reason.
        EXPECT_EQ(result.outcome.detail.rfind(L"picture 1: file not readable", 0), 0u)
            << result.outcome.detail;
    }
    EXPECT_EQ(counts.detections, 0u);
    EXPECT_TRUE(service.Requests().empty());
}

// An exception from the caller's callback (memory that ran out while a record was made) ends the run
// as a stop does and comes through once the workers have ended: nothing is asked after it.
TEST(CompareMany, AnExceptionOfTheCallbackEndsTheRunAndComesThrough) {
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":90})"});
    const TempDir temp;
    std::vector<PicturePair> pairs;
    for (int i = 0; i < 20; ++i) {
        const std::string path = (temp.Path() / ("p" + std::to_string(i) + ".bmp")).string();
        WriteTinyBmp(path);
        pairs.push_back({Wide(path), Wide(path)});
    }
    std::size_t results = 0;

    EXPECT_THROW(CompareMany(kCredentials, pairs, ServiceTarget{Wide(service.BaseUrl())}, DefaultFileSystem(),
                             1, {},
                             [&](std::size_t, PairResult) {
                                 // Counted before the throw, so that the call that throws is
                                 // included and a second call would show as 2.
                                 ++results;
                                 throw std::bad_alloc();
                             }),
                 std::bad_alloc);

    EXPECT_EQ(results, 1u);
    const std::size_t asked = service.Requests().size();
    // At two requests a pair, a full run of 20 pairs would reach 40.
    EXPECT_LT(asked, 2 * pairs.size()) << "the run went on after the exception";
    // The pause gives a worker that was still running time to send another request, which would
    // change the count taken above.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(service.Requests().size(), asked) << "a worker outlived the call";
}

// A stop while the service holds an exchange: the worker drops it, and the call returns with its
// workers ended, long before the service would answer.
TEST(CompareMany, AStopEndsTheExchangeUnderWayAndTheWorkers) {
    // Guards the two flags, which the server's handler, the stopper thread and the test share.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    // Declared after the mutex, the condition variable and the flags, so it is destroyed before
    // them; its handler uses them by reference.
    HttpTestServer server;
    server.Server().Post("/face/Check/checking", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        // Waiting lets go of the mutex, so the stopper can see the arrival. The reply is held
        // until the test releases it, or for 60 seconds at most, so that a failing test still
        // ends.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        res.set_content(R"({"face_id":"F"})", "application/json");
    });
    server.Start();
    const TempDir temp;
    const std::string path = (temp.Path() / "p.bmp").string();
    WriteTinyBmp(path);
    std::stop_source stop;
    // CompareMany blocks the test's own thread, so the stop has to come from another one. It waits
    // for the request to arrive, which makes sure that an exchange is under way.
    std::thread stopper([&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrived; });
        // request_stop runs any registered stop callbacks in this thread, so the mutex is released
        // first.
        lock.unlock();
        stop.request_stop();
    });

    const auto start = std::chrono::steady_clock::now();
    std::size_t handedOn = 0;
    const BatchCounts counts =
        CompareMany(kCredentials, {{Wide(path), Wide(path)}}, ServiceTarget{Wide(server.Url("/"))},
                    DefaultFileSystem(), 1, stop.get_token(), [&](std::size_t, PairResult) { ++handedOn; });
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    {
        const std::lock_guard lock(mutex);
        // Lets the handler finish now, so that it does not sit out its 60 seconds while the server
        // is taken down.
        released = true;
        changed.notify_all();
    }

    EXPECT_TRUE(arrived);
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(handedOn, 0u) << "a dropped exchange has no result";
    // Half the time the handler would hold the reply, so returning sooner shows that the exchange
    // was dropped and not waited for.
    EXPECT_LT(took, std::chrono::seconds(30));
}

} // namespace
} // namespace ovrano
