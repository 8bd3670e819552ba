// The face service's HTTP interface:
//   POST /face/Check/checking      form body app_id, app_key, img (form-encoded Base64 of a picture):
//                                  finds the faces, keeps the descriptor of the first in FaceBefore's
//                                  order, answers its face_id, the turn under which the faces were
//                                  found ("orientation") and every face in that order, the first with
//                                  its quality; a face too poor to describe reliably is refused with
//                                  422, the reason as the error and the quality beside it;
//   GET  /face/Match/match_compare query app_id, app_key, face_id1, face_id2: answers the similarity of
//                                  two kept faces in percent (kMatchSimilarity at the match distance);
//                                  a face of another application is unknown (404), as one never made;
//   GET  /health                   answers whether the service and its face store work (503 when the
//                                  store cannot be reached), from the store's last known state: a
//                                  thread of the service asks the store every second (five times a
//                                  second while it fails), so that no request waits on it;
//   GET  /metrics                  the service's figures in the Prometheus text format;
//   GET  /openapi.json             the OpenAPI document of these endpoints;
//   GET  /                         a small page that says what the service is.
// HEAD is served wherever GET is; a wrong method on one of these paths is answered 405 with Allow.
// Every answer but the figures and the root page is a JSON object; an error is {"error": "..."} with a 4xx status, or 503
// when the face store fails (within the store's own time-out; at once while it is known to fail),
// except "no face found", which is a 200 without face_id. A store that refuses to keep a face (full,
// read-only) fails that detection with 503 and nothing else: the store counts as down only while it
// cannot be reached. Every call to the store runs on the worker threads or the store's watcher, never
// on the threads that move the bytes.
// An address whose credentials failed several times in a row gets 429 with Retry-After for a while,
// whatever it sends; with a shared store (Redis) its failures count across every replica. An address
// that holds as many face ids as it may gets 429 for its detections until some expire. Detections and
// comparisons run on worker threads of their own, so that no comparison waits behind a detection, and
// one client address runs only so many detections at once (its others wait their turn, without a
// thread), so that it never holds every engine; a thread that runs detections runs at a lower priority
// (nice 5) than the ones that answer comparisons and move bytes. While the store is known to fail, a detection is
// answered 503 before its picture is decoded.
#pragma once

#include "faced/engine/EnginePool.h"
#include "faced/http/HttpServer.h"
#include "faced/service/CredentialThrottle.h"
#include "faced/service/Credentials.h"
#include "faced/service/Logger.h"
#include "faced/service/Routes.h"
#include "faced/store/FaceStore.h"
#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ovrano::faced {

struct ServiceLimits {
    // Sizes, time-outs and connections of the HTTP layer. The service runs detections on its worker
    // threads and takes at least as many as it has engines, so that every engine can be busy at once.
    HttpServerLimits http;
    // Largest picture, checked on its header before it is decoded: 40 MP take 120 MB as RGB.
    std::uint64_t maxPixels = 40'000'000;
    ThrottlePolicy failedCredentials;
    // Threads that answer comparisons, apart from the detections' threads.
    std::size_t compareThreads = 8;
    // Detections under way at once from one client address (an IPv6 address counts as its /64); 0: half
    // the engines, at least one.
    std::size_t detectionsPerAddress = 0;
    // Face ids held at once for one client address, so that no address pushes out everyone's faces;
    // 0: no bound.
    std::size_t facesPerAddress = 1000;
};

// True for "localhost" and for addresses in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const std::string& host);

class FaceService {
public:
    // The engines, the store, the credential check, the log and the file system must outlive the
    // service; without a log, nothing is written. The process's own figures on the metrics page are
    // read through fileSystem; without one, the page has none.
    FaceService(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials,
                ServiceLimits limits = {}, Logger* log = nullptr, FileSystem* fileSystem = nullptr);
    ~FaceService();
    FaceService(const FaceService&) = delete;
    FaceService& operator=(const FaceService&) = delete;

    // Binds the listening socket; port 0 takes any free port. Returns the port bound.
    Expected<int> Bind(const std::string& host, int port);
    // Serves on the bound socket until Stop(); false when serving could not start. serving, when
    // given, is called on this thread once requests are answered.
    bool Serve(const std::function<void()>& serving = {});
    // Makes Serve() return; safe from any thread.
    void Stop();

    // Answers one complete request as the server does, without a socket.
    HttpResponse Handle(HttpRequest request) const;

private:
    class Handlers;
    std::unique_ptr<Handlers> m_handlers;
    HttpServerOptions m_options;
    std::unique_ptr<HttpServer> m_server;
};

} // namespace ovrano::faced
