// The compare command for many pairs of pictures in one run. Each distinct picture is detected once,
// however many pairs it is in, and its face id is reused for every comparison it takes part in; each
// pair comes to the outcome that the compare command gives for it, with the same messages, from the
// same payload, exchanges and reply reading. Exchanges run on worker threads, one OvranoApi each; a
// picture's payload is built by the worker that sends it, so payloads are built while other workers
// wait for the service. At most `jobs` requests are in flight.
//
// The service sees each comparison as the compare command makes it: both pictures are detected, the
// first one sent before the second, and the comparison is asked only once both replies were read.
// Pictures are sent in the order they first appear in the list (picture 1 before picture 2); ready
// comparisons go before new detections, so that results come in about list order.
//
// Failures are values: each pair's PairResult says what went wrong; nothing here prints. The one
// exception is memory that runs out (std::bad_alloc, below).
#pragma once

#include "core/CompareWorkflow.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace ovrano {

struct PicturePair {
    std::wstring path1;
    std::wstring path2;
};

struct PairResult {
    // What the compare command gives for this pair; `detail` names the picture ("picture 2: ...").
    CommandOutcome outcome;
    // The kind of failure in a few words, the same for every pair that failed the same way ("no face",
    // "file not found"), for summaries; empty when the outcome has a similarity. This is `kind` in
    // English.
    std::string failure;
    // The same kind, for a front end to word in its user's language (ReasonTexts.h); null with `failure`.
    const ReasonText* kind = nullptr;
};

struct BatchProgress {
    std::size_t done = 0; // pairs with a result
    std::size_t total = 0;
};

struct BatchCounts {
    std::size_t pairsDone = 0;   // results handed to onResult
    std::size_t detections = 0;  // detection requests sent
    std::size_t comparisons = 0; // comparison requests sent
    bool stopped = false;        // the run ended because stop was requested
};

// Compares every pair with up to `jobs` workers (at least one), threads of a WorkerPool that are
// joined before the call returns; the pictures are read through `fileSystem`. onResult gets each pair's
// index and result, once, in list order, on the calling thread; onProgress is called on the calling
// thread when results came in, at most a few times a second. Missing credentials or an empty path give
// each pair concerned the compare command's message without any exchange.
//
// Once `stop` is requested no further exchange starts, and the exchanges and payloads under way are
// dropped (within about a second); the results already made are handed on, in list order, with gaps
// where a pair has none, and the call returns once the workers have ended.
//
// An allocation that fails, on a worker or on the calling thread, ends the run as a stop does and is
// thrown on as std::bad_alloc once the workers have ended; so is any exception of the callbacks.
BatchCounts CompareMany(const Credentials& credentials, const std::vector<PicturePair>& pairs,
                        const ServiceTarget& service, FileSystem& fileSystem, unsigned jobs,
                        std::stop_token stop, const std::function<void(std::size_t, PairResult)>& onResult,
                        const std::function<void(const BatchProgress&)>& onProgress = {});

} // namespace ovrano
