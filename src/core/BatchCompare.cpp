#include "core/BatchCompare.h"

#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/ProcessInfo.h"
#include "platform/FileSystem.h"
#include "platform/ReasonTexts.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

namespace ovrano {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// How the detection of one picture ended.
struct Detection {
    std::wstring faceId; // empty when it failed
    bool payloadFailed = false;
    const ReasonText* kind = nullptr; // as PairResult::kind
    Reason why;                       // without the picture's number
};

struct Picture {
    std::wstring path;
    enum class Stage { kWaiting, kRunning, kDone } stage = Stage::kWaiting;
    Detection detection;
    std::vector<std::size_t> pairs; // the pairs it is in
};

struct Pair {
    std::size_t picture1 = 0;
    std::size_t picture2 = 0;
    bool queued = false;              // waits for, or has, its comparison
    bool decided = false;             // has its result, handed on or not
    std::optional<PairResult> result; // until handed on
};

// Everything the workers and the caller share; it outlives the workers, which are joined before the
// run returns.
struct Shared {
    Shared(FileSystem& fileSystem, std::stop_token stop)
        : fileSystem(fileSystem), stopToken(std::move(stop)) {}

    std::mutex mutex;
    std::condition_variable resultCame; // the caller waits on it
    std::condition_variable workCame;   // the workers wait on it
    Credentials credentials;
    ServiceTarget service;
    std::vector<Picture> pictures;
    std::vector<Pair> pairs;
    std::size_t nextPicture = 0;
    std::size_t running = 0;          // detections under way
    std::set<std::size_t> readyPairs; // both pictures detected, comparison not yet taken
    std::size_t resolved = 0;         // pairs with a result
    std::size_t liveWorkers = 0;
    std::size_t detections = 0;
    std::size_t comparisons = 0;
    bool stop = false;
    bool outOfMemory = false; // a worker's allocation failed
    FileSystem& fileSystem;
    // The caller's stop: it also ends the exchanges and the payload under way.
    std::stop_token stopToken;
};

// The kind of a payload's failure, from its reason: a second look at the file could differ from what
// the payload met (a file that may be looked at but not read).
const ReasonText& KindOfPayloadFailure(const Reason& reason) {
    if (reason.text == &reasons::kFileNotFound) {
        return reasons::kKindFileNotFound;
    }
    if (reason.text == &reasons::kNotReadable) {
        return reasons::kKindNotReadable;
    }
    return reasons::kKindNotAPicture;
}

// `why` with the part of the pair that it concerns before it, as the compare command words it.
Reason OfPart(const ReasonText& part, Reason why) {
    return Because(reasons::kPartAndWhy, {Because(part), std::move(why)});
}

Detection Detect(OvranoApi& api, const std::wstring& path, Shared& shared) {
    Detection detection;
    const Expected<std::string> payload = PicturePayload(shared.fileSystem, path, shared.stopToken);
    if (!payload) {
        detection.payloadFailed = true;
        detection.why = payload.Why();
        detection.kind = &KindOfPayloadFailure(detection.why);
        return detection;
    }
    {
        const std::lock_guard lock(shared.mutex);
        ++shared.detections;
    }
    std::wstring reply;
    api.CheckFacePayload(*payload, reply);
    if (api.LastResult().outcome != HttpOutcome::Ok) {
        detection.kind = &reasons::kKindDetectionFailed;
        detection.why = WhyExchangeFailed(shared.service.baseUrl, api.LastResult());
        return detection;
    }
    DetectionReading reading = ReadDetectionReply(reply);
    if (reading.faceId.empty()) {
        detection.kind = &reasons::kKindNoFace;
        detection.why = std::move(reading.why);
    }
    detection.faceId = std::move(reading.faceId);
    return detection;
}

PairResult Failed(MessageKind kind, const wchar_t* text, const ReasonText& failure, Reason reason) {
    PairResult result;
    result.outcome.message = Message{kind, text};
    result.outcome.detail = Words(Word(reason, Language::kEnglish));
    result.outcome.reason = std::move(reason);
    result.failure = failure.english;
    result.kind = &failure;
    return result;
}

// The result of a pair that fails by a picture, as the compare command gives it: picture 1 first.
std::optional<PairResult> ResultOfDetections(const Shared& shared, const Pair& pair) {
    const Picture* pictures[] = {&shared.pictures[pair.picture1], &shared.pictures[pair.picture2]};
    for (int i = 0; i < 2; ++i) {
        const Picture& picture = *pictures[i];
        if (picture.stage != Picture::Stage::kDone) {
            return std::nullopt;
        }
        const Detection& detection = picture.detection;
        if (!detection.faceId.empty()) {
            continue;
        }
        Reason reason = OfPart(i == 0 ? reasons::kPicture1 : reasons::kPicture2, detection.why);
        if (detection.payloadFailed) {
            PairResult result = Failed(MessageKind::kApp, kMsgNoPayload, *detection.kind, std::move(reason));
            result.outcome.payloadFailed = true;
            return result;
        }
        return Failed(MessageKind::kDialog, i == 0 ? kMsgDetect1Failed : kMsgDetect2Failed, *detection.kind,
                      std::move(reason));
    }
    return std::nullopt;
}

PairResult Comparison(OvranoApi& api, const std::wstring& baseUrl, const std::wstring& faceId1,
                      const std::wstring& faceId2) {
    std::wstring reply;
    if (!api.MatchCompare(faceId1, faceId2, reply)) {
        return Failed(MessageKind::kDialog, kMsgCompareFailed, reasons::kKindComparisonFailed,
                      OfPart(reasons::kComparison, WhyExchangeFailed(baseUrl, api.LastResult())));
    }
    PairResult result{ComparisonOutcome(reply), {}, nullptr};
    if (!result.outcome.similarity) {
        result.kind = &reasons::kKindNoSimilarity;
        result.failure = result.kind->english;
    }
    return result;
}

void Resolve(Shared& shared, std::size_t index, PairResult result) {
    shared.pairs[index].decided = true;
    shared.pairs[index].result = std::move(result);
    ++shared.resolved;
}

// After a picture's detection: every pair of it now decided by a failure gets its result, every pair
// whose both pictures have a face id waits for its comparison.
void PictureDone(Shared& shared, std::size_t index) {
    for (const std::size_t pairIndex : shared.pictures[index].pairs) {
        Pair& pair = shared.pairs[pairIndex];
        if (pair.decided || pair.queued) {
            continue;
        }
        if (std::optional<PairResult> failed = ResultOfDetections(shared, pair)) {
            Resolve(shared, pairIndex, std::move(*failed));
        } else if (shared.pictures[pair.picture1].stage == Picture::Stage::kDone &&
                   shared.pictures[pair.picture2].stage == Picture::Stage::kDone) {
            pair.queued = true;
            shared.readyPairs.insert(pairIndex);
        }
    }
}

// Takes work until there is none left or the run is stopped.
void TakeWork(Shared* shared) {
    OvranoApi api(shared->credentials.appId, shared->credentials.appKey, shared->service.baseUrl,
                  GetApplicationName(shared->fileSystem));
    api.SetStop(shared->stopToken);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->workCame.wait(lock, [&] {
            return shared->stop || !shared->readyPairs.empty() ||
                   shared->nextPicture < shared->pictures.size() || shared->running == 0;
        });
        if (shared->stop) {
            break;
        }
        if (!shared->readyPairs.empty()) {
            const std::size_t index = *shared->readyPairs.begin();
            shared->readyPairs.erase(shared->readyPairs.begin());
            const Pair& pair = shared->pairs[index];
            const std::wstring faceId1 = shared->pictures[pair.picture1].detection.faceId;
            const std::wstring faceId2 = shared->pictures[pair.picture2].detection.faceId;
            ++shared->comparisons;
            lock.unlock();
            PairResult result = Comparison(api, shared->service.baseUrl, faceId1, faceId2);
            lock.lock();
            if (shared->stopToken.stop_requested()) {
                break; // the exchange was dropped: no result of its own
            }
            Resolve(*shared, index, std::move(result));
        } else if (shared->nextPicture < shared->pictures.size()) {
            const std::size_t index = shared->nextPicture++;
            Picture& picture = shared->pictures[index];
            picture.stage = Picture::Stage::kRunning;
            ++shared->running;
            const std::wstring path = picture.path;
            lock.unlock();
            Detection detection = Detect(api, path, *shared);
            lock.lock();
            --shared->running;
            if (shared->stopToken.stop_requested()) {
                break;
            }
            picture.detection = std::move(detection);
            picture.stage = Picture::Stage::kDone;
            PictureDone(*shared, index);
            shared->workCame.notify_all();
        } else {
            break; // nothing left to take, and no detection under way that could make more
        }
        shared->resultCame.notify_all();
    }
}

void Work(Shared* shared) {
    try {
        TakeWork(shared);
    } catch (const std::bad_alloc&) {
        // Without memory the run cannot go on: it stops, and the caller throws it on.
        const std::lock_guard lock(shared->mutex);
        shared->outOfMemory = true;
        shared->stop = true;
    }
    const std::lock_guard lock(shared->mutex);
    --shared->liveWorkers;
    shared->resultCame.notify_all();
    shared->workCame.notify_all();
}

// The pictures and pairs of a run, each picture once however many pairs it is in; the pairs that the
// compare command refuses before any exchange get their result at once.
std::unique_ptr<Shared> PlanRun(const Credentials& credentials, const std::vector<PicturePair>& pairs,
                                const ServiceTarget& service, FileSystem& fileSystem, std::stop_token stop) {
    auto shared = std::make_unique<Shared>(fileSystem, std::move(stop));
    shared->credentials = credentials;
    shared->service = service;
    shared->pairs.resize(pairs.size());
    const bool credentialsMissing = CheckCredentials(credentials).has_value();
    std::unordered_map<std::wstring, std::size_t> pictureIndex;
    const auto pictureOf = [&](const std::wstring& path, std::size_t pairIndex) {
        const auto [at, added] = pictureIndex.try_emplace(path, shared->pictures.size());
        if (added) {
            shared->pictures.push_back(Picture{path, Picture::Stage::kWaiting, {}, {}});
        }
        shared->pictures[at->second].pairs.push_back(pairIndex);
        return at->second;
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const PicturePair& given = pairs[i];
        if (credentialsMissing || given.path1.empty() || given.path2.empty()) {
            // The compare command refuses these before any exchange: its own outcome, nothing sent.
            PairResult refused{Compare(credentials, given.path1, given.path2, service, {}, fileSystem),
                               {},
                               credentialsMissing ? &reasons::kKindNoCredentials : &reasons::kNoPath};
            refused.failure = refused.kind->english;
            Resolve(*shared, i, std::move(refused));
            continue;
        }
        shared->pairs[i].picture1 = pictureOf(given.path1, i);
        shared->pairs[i].picture2 = pictureOf(given.path2, i);
    }
    return shared;
}

// Starts up to jobs workers on `pool`, no more than there are pictures; when no thread is to be had,
// the calling thread does the work itself before this returns (and the pool stays empty).
void StartWorkers(Shared& shared, unsigned jobs, std::optional<WorkerPool>& pool) {
    const std::size_t wanted = std::min<std::size_t>(std::max(jobs, 1u), shared.pictures.size());
    if (wanted == 0) {
        return;
    }
    {
        const std::lock_guard lock(shared.mutex);
        shared.liveWorkers = wanted;
    }
    try {
        // Where the pool got fewer threads, the workers beyond them start as the first ones end, find
        // nothing left and end at once.
        pool.emplace(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            pool->Post([worker = &shared] { Work(worker); });
        }
    } catch (const std::system_error&) {
        {
            const std::lock_guard lock(shared.mutex);
            shared.liveWorkers = 1;
        }
        pool.reset();
        Work(&shared);
    }
}

// Under the mutex: the results from nextToHand on that are there in the order of the pairs, or, once
// stopped, all that are there.
std::vector<std::pair<std::size_t, PairResult>> TakeReady(Shared& shared, std::size_t& nextToHand,
                                                          bool stopped) {
    std::vector<std::pair<std::size_t, PairResult>> ready;
    for (; nextToHand < shared.pairs.size(); ++nextToHand) {
        std::optional<PairResult>& result = shared.pairs[nextToHand].result;
        if (result) {
            ready.emplace_back(nextToHand, std::move(*result));
            result.reset();
        } else if (!stopped) {
            break;
        }
    }
    return ready;
}

// Hands progress on at most every kProgressInterval, and always once the run has finished.
class ProgressReport {
public:
    explicit ProgressReport(const std::function<void(const BatchProgress&)>& onProgress)
        : m_onProgress(onProgress) {}

    void Update(const BatchProgress& progress, bool finished) {
        const auto now = std::chrono::steady_clock::now();
        if (m_onProgress && progress.done != m_reported && (now - m_last >= kProgressInterval || finished)) {
            m_onProgress(progress);
            m_reported = progress.done;
            m_last = now;
        }
    }

private:
    const std::function<void(const BatchProgress&)>& m_onProgress;
    std::size_t m_reported = static_cast<std::size_t>(-1);
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now() - kProgressInterval;
};

} // namespace

BatchCounts CompareMany(const Credentials& credentials, const std::vector<PicturePair>& pairs,
                        const ServiceTarget& service, FileSystem& fileSystem, unsigned jobs,
                        std::stop_token stop, const std::function<void(std::size_t, PairResult)>& onResult,
                        const std::function<void(const BatchProgress&)>& onProgress) {
    const std::unique_ptr<Shared> shared = PlanRun(credentials, pairs, service, fileSystem, stop);
    const auto stopWorkers = [&shared] {
        const std::lock_guard lock(shared->mutex);
        shared->stop = true;
        shared->workCame.notify_all();
        shared->resultCame.notify_all();
    };
    const std::stop_callback onStop(stop, stopWorkers);
    std::optional<WorkerPool> workers;
    StartWorkers(*shared, jobs, workers);

    BatchCounts counts;
    try {
        std::size_t nextToHand = 0;
        ProgressReport report(onProgress);
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->resultCame.wait_for(lock, kProgressInterval, [&] {
                return shared->stop || shared->liveWorkers == 0 ||
                       (nextToHand < pairs.size() && shared->pairs[nextToHand].result);
            });
            const bool stopped = shared->stop;
            std::vector<std::pair<std::size_t, PairResult>> ready = TakeReady(*shared, nextToHand, stopped);
            const BatchProgress progress{shared->resolved, pairs.size()};
            const bool finished = nextToHand == pairs.size() && shared->liveWorkers == 0;
            counts.detections = shared->detections;
            counts.comparisons = shared->comparisons;
            lock.unlock();
            for (auto& [index, result] : ready) {
                onResult(index, std::move(result));
                ++counts.pairsDone;
            }
            report.Update(progress, finished);
            if (stopped || finished) {
                counts.stopped = stopped;
                break;
            }
            lock.lock();
        }
    } catch (...) {
        // Left by an exception (an allocation, the caller's own): the workers end as on a stop first.
        stopWorkers();
        if (workers) {
            workers->Finish();
        }
        throw;
    }
    if (workers) {
        workers->Finish(); // a stopped worker drops its exchange within about a second
    }
    if (shared->outOfMemory) {
        throw std::bad_alloc();
    }
    return counts;
}

} // namespace ovrano
