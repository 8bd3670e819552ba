#include "faced/service/FaceService.h"

#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "faced/service/Documents.h"
#include "faced/service/Metrics.h"
#include "faced/service/ProcessMetrics.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Decode.h"
#include "payload/image/JpegSegments.h"
#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"
#include "platform/JsonPtr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ovrano::faced {

namespace {

struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

HttpResponse& SendJson(HttpResponse& res, int status, const cJSON* object) {
    const std::unique_ptr<char, TextDeleter> text(cJSON_PrintUnformatted(object));
    res.status = status;
    res.contentType = "application/json; charset=utf-8";
    res.body = text ? text.get() : "{}";
    return res;
}

HttpResponse& SendError(HttpResponse& res, int status, const std::string& message) {
    const JsonPtr reply(cJSON_CreateObject());
    cJSON_AddStringToObject(reply.get(), "error", message.c_str());
    return SendJson(res, status, reply.get());
}

// Request paths may hold anything once decoded; the log gets one printable line of bounded length.
std::string Printable(std::string_view text) {
    std::string result;
    for (const char c : text.substr(0, 200)) {
        result += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return result;
}

void AddQuality(cJSON* object, const FaceQuality& quality) {
    cJSON_AddNumberToObject(object, "visible", quality.visible);
    cJSON_AddNumberToObject(object, "score", quality.score);
    if (!quality.measured) {
        return;
    }
    cJSON_AddNumberToObject(object, "sharpness", quality.sharpness);
    cJSON_AddNumberToObject(object, "blockiness", quality.blockiness);
    cJSON_AddNumberToObject(object, "width", quality.width);
    cJSON_AddNumberToObject(object, "eyes", quality.eyes);
    cJSON_AddNumberToObject(object, "mouth", quality.mouth);
    cJSON_AddNumberToObject(object, "brightness", quality.brightness);
    cJSON_AddNumberToObject(object, "contrast", quality.contrast);
    cJSON_AddNumberToObject(object, "yaw", quality.yaw);
}

bool IsMultipart(const HttpRequest& req) {
    constexpr std::string_view kMultipart = "multipart/";
    const std::string_view type = req.Header("Content-Type");
    return type.size() >= kMultipart.size() &&
           std::equal(kMultipart.begin(), kMultipart.end(), type.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// The answer to a detection: face_id first, as a client may search the reply in document order, then
// every face in the engine's order (the first with its quality) and the picture's size.
JsonPtr DetectionReply(const std::string& faceId, const std::vector<DetectedFace>& found,
                       const FaceQuality& quality, const RgbImage& image) {
    JsonPtr reply(cJSON_CreateObject());
    cJSON_AddStringToObject(reply.get(), "face_id", faceId.c_str());
    cJSON_AddNumberToObject(reply.get(), "face_count", static_cast<double>(found.size()));
    cJSON_AddNumberToObject(reply.get(), "orientation", found.front().orientation);
    cJSON* faces = cJSON_AddArrayToObject(reply.get(), "faces");
    for (const DetectedFace& face : found) {
        cJSON* item = cJSON_CreateObject();
        cJSON* box = cJSON_AddObjectToObject(item, "box");
        cJSON_AddNumberToObject(box, "left", static_cast<double>(face.box.left));
        cJSON_AddNumberToObject(box, "top", static_cast<double>(face.box.top));
        cJSON_AddNumberToObject(box, "width", static_cast<double>(face.box.width));
        cJSON_AddNumberToObject(box, "height", static_cast<double>(face.box.height));
        cJSON_AddNumberToObject(item, "score", face.score);
        cJSON_AddNumberToObject(item, "size", face.size);
        if (&face == &found.front()) {
            AddQuality(cJSON_AddObjectToObject(item, "quality"), quality);
        }
        cJSON_AddItemToArray(faces, item);
    }
    cJSON* picture = cJSON_AddObjectToObject(reply.get(), "image");
    cJSON_AddNumberToObject(picture, "width", image.width);
    cJSON_AddNumberToObject(picture, "height", image.height);
    return reply;
}

// Detections yield to the rest: a thread that runs one runs at a lower priority from then on (nice 5),
// so that a machine full of detections still answers comparisons, /health and the bytes of every
// connection at once. Only ever lowered, which needs no privilege.
void YieldToQuickWork() {
    constexpr int kDetectionNice = 5;
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        const auto self = static_cast<id_t>(syscall(SYS_gettid));
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, self);
        if (errno == 0 && now < kDetectionNice) {
            setpriority(PRIO_PROCESS, self, kDetectionNice);
        }
    }
}

// Half the engines: there are as many as processors by default, so that one address holds at most
// half of the machine (with one engine, that one).
std::size_t DetectionsPerAddress(const ServiceLimits& limits, std::size_t engines) {
    return limits.detectionsPerAddress != 0 ? limits.detectionsPerAddress
                                            : std::max<std::size_t>(1, engines / 2);
}

} // namespace

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

class FaceService::Handlers {
public:
    Handlers(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials, ServiceLimits limits,
             Logger* log, FileSystem* fileSystem)
        : m_engines(engines), m_faces(faces), m_credentials(credentials), m_limits(limits),
          m_throttle(limits.failedCredentials), m_log(log), m_fileSystem(fileSystem),
          m_lastStatus(faces.Status()), m_watcher([this] { WatchStore(); }) {
        m_storeUp = m_lastStatus.up;
    }

    ~Handlers() {
        {
            const std::lock_guard lock(m_statusMutex);
            m_stopping = true;
        }
        m_statusChanged.notify_all();
        m_watcher.join();
    }

    ServiceMetrics metrics;

    void Log(LogLevel level, std::string_view line) const {
        if (m_log) {
            m_log->Log(level, line);
        }
    }

    // The application whose credentials these are, as the client sends them, unencoded; a client that
    // did form-encode them is served too. Without required pairs, an app_id longer than a record keeps
    // is refused.
    std::optional<std::string> Authorised(const FormFields& fields) const {
        const auto id = fields.Raw("app_id");
        const auto key = fields.Raw("app_key");
        if (!id || !key) {
            return std::nullopt;
        }
        auto application = m_credentials.Application(*id, *key);
        if (!application) {
            const auto decodedId = FormDecode(*id);
            const auto decodedKey = FormDecode(*key);
            if (decodedId && decodedKey) {
                application = m_credentials.Application(*decodedId, *decodedKey);
            }
        }
        if (application && application->size() > kMaxApplicationBytes) {
            return std::nullopt;
        }
        return application;
    }

    // Whether the application may compare the face: the one that detected it, or, for a face kept
    // before faces had owners, the first application of the credentials (any without them).
    bool Owns(const std::string& application, const FaceRecord& face) const {
        const std::string owner =
            face.application.empty() ? m_credentials.FirstApplication() : face.application;
        return owner.empty() || owner == application;
    }

    // The application admitted, named in res's note and counted; nullopt with the refusal in res: 429
    // while the address pauses after failed checks, else 401 for credentials that fail. Where the store
    // shares the failures, they count there too; while it fails, this process's count goes on alone.
    std::optional<std::string> Admitted(const HttpRequest& req, const FormFields& fields, HttpResponse& res) {
        const auto now = CredentialThrottle::Clock::now();
        const std::string client = AddressGroup(req.remoteAddress);
        FailureLedger* shared = m_storeUp ? m_faces.SharedFailures() : nullptr;
        std::chrono::seconds pause = m_throttle.Pause(req.remoteAddress, now);
        std::int64_t sharedFailures = 0;
        if (shared != nullptr) {
            // A store that cannot say is marked down, so that the request's next step does not wait on
            // it again; the failures it did not count are this process's alone meanwhile.
            if (const auto state = shared->Failures(client); NoteStore(state)) {
                sharedFailures = state->failures;
                pause = std::max(pause, std::chrono::ceil<std::chrono::seconds>(state->pause));
            }
        }
        // A refused check names the application it claimed (as sent), never the key.
        const auto claimed = fields.Raw("app_id");
        const std::string refusedNote = "app=" + Printable(claimed ? *claimed : "-") + " refused";
        if (pause.count() > 0) {
            res.note = refusedNote;
            SendError(res, 429,
                      "too many failed credential checks; try again in " + std::to_string(pause.count()) +
                          " s");
            res.headers.emplace_back("Retry-After", std::to_string(pause.count()));
            return std::nullopt;
        }
        auto application = Authorised(fields);
        if (!application) {
            m_throttle.Failed(req.remoteAddress, now);
            if (shared != nullptr) {
                const ThrottlePolicy& policy = m_limits.failedCredentials;
                const auto failures = shared->AddFailure(client, policy.forgetAfter);
                if (failures && *failures >= policy.failuresBeforePause) {
                    shared->PauseFor(client, CredentialThrottle::PauseAfter(policy, *failures));
                }
            }
            res.note = refusedNote;
            SendError(res, 401, "wrong app_id or app_key");
            return std::nullopt;
        }
        m_throttle.Passed(req.remoteAddress);
        if (shared != nullptr && sharedFailures > 0) {
            shared->Forget(client);
        }
        res.note = "app=" + Printable(*application);
        metrics.CountApplication(*application, req.path);
        return application;
    }

    // False with the refusal in res when the client holds as many face ids as it may, or the store
    // cannot say how many it holds.
    bool WithinFaceQuota(const std::string& client, HttpResponse& res) {
        if (m_limits.facesPerAddress == 0) {
            return true;
        }
        const auto held = m_faces.HeldBy(client);
        if (!held) {
            NoteRefusedWrite(held.Error());
            SendError(res, 503, "the face store did not keep the face; try again later");
            return false;
        }
        if (*held >= m_limits.facesPerAddress) {
            SendError(res, 429,
                      "one address may hold " + std::to_string(m_limits.facesPerAddress) +
                          " face ids at once; try again when older ones have expired");
            return false;
        }
        return true;
    }

    // Refusal, credentials, the picture's bytes, the engine, the store and the reply, each a step that
    // leaves the refusal in res when it fails.
    HttpResponse Check(HttpRequest req) {
        YieldToQuickWork();
        HttpResponse res;
        std::string application;
        const auto bytes = ReceivedPicture(req, res, application);
        if (!bytes) {
            return res;
        }
        // The engine's time is not spent on a face that could not be kept.
        if (!m_storeUp) {
            return SendError(res, 503, kStoreDown);
        }
        const std::string client = AddressGroup(req.remoteAddress);
        if (!WithinFaceQuota(client, res)) {
            return res;
        }
        // Decoding within the lease bounds the pictures held in memory at once.
        EnginePool::Lease engine = m_engines.Acquire();
        const auto image = DecodedPicture(*bytes, res);
        if (!image) {
            return res;
        }
        const std::vector<DetectedFace> found = engine->FindFaces(*image);
        metrics.CountFacesFound(found.size());
        // Nothing found within the engine's bound of processor time says nothing of the picture.
        if (found.empty() && engine->SearchCutShort()) {
            return SendError(res, 422, kSearchTooLong);
        }
        if (found.empty()) {
            const JsonPtr reply(cJSON_CreateObject());
            cJSON_AddStringToObject(reply.get(), "error", "no face found");
            cJSON_AddNumberToObject(reply.get(), "face_count", 0);
            return SendJson(res, 200, reply.get());
        }
        // A poor face is refused before it is described: its descriptor could match another person.
        const FaceQuality quality = engine->Judge(*image, found.front());
        if (const std::string refusal = Refusal(quality, engine->Describer()); !refusal.empty()) {
            const JsonPtr reply(cJSON_CreateObject());
            cJSON_AddStringToObject(reply.get(), "error", refusal.c_str());
            cJSON_AddNumberToObject(reply.get(), "face_count", static_cast<double>(found.size()));
            AddQuality(cJSON_AddObjectToObject(reply.get(), "quality"), quality);
            return SendJson(res, 422, reply.get());
        }
        const auto faceId = KeepFirstFace(*engine, *image, found, quality, application, client, res);
        if (!faceId) {
            return res;
        }
        const JsonPtr reply = DetectionReply(*faceId, found, quality, *image);
        return SendJson(res, 200, reply.get());
    }

    HttpResponse Compare(const HttpRequest& req) {
        HttpResponse res;
        const FormFields fields(req.Query());
        const auto application = Admitted(req, fields, res);
        if (!application) {
            return res;
        }
        const auto id1 = fields.Raw("face_id1");
        const auto id2 = fields.Raw("face_id2");
        if (!id1 || id1->empty() || !id2 || id2->empty()) {
            return SendError(res, 400, "face_id1 and face_id2 are required");
        }
        // Ids of another shape were never made here; the store need not be asked for them.
        if (!IsFaceIdShape(*id1) || !IsFaceIdShape(*id2)) {
            return SendError(res, 404, !IsFaceIdShape(*id1) ? "unknown face_id1" : "unknown face_id2");
        }
        if (!m_storeUp) {
            return SendError(res, 503, kStoreDown);
        }
        const auto found = m_faces.Find({std::string(*id1), std::string(*id2)});
        if (!NoteStore(found)) {
            return SendError(res, 503, kStoreDown);
        }
        // Another application's face is unknown to this one, as a face never made.
        const bool known1 = (*found)[0] && Owns(*application, *(*found)[0]);
        const bool known2 = (*found)[1] && Owns(*application, *(*found)[1]);
        if (!known1 || !known2) {
            return SendError(res, 404, !known1 ? "unknown face_id1" : "unknown face_id2");
        }
        const FaceRecord& face1 = *(*found)[0];
        const FaceRecord& face2 = *(*found)[1];
        // Descriptors of two networks measure different things: no distance between them means anything.
        if (!Comparable(face1.descriptor, face2.descriptor)) {
            return SendError(res, 409,
                             "the faces were described by different descriptors (" +
                                 std::string(DescriptorName(face1.descriptor.kind)) + " and " +
                                 std::string(DescriptorName(face2.descriptor.kind)) +
                                 "); detect both pictures again on one service");
        }
        const Match match = JudgeMatch(DescriptorDistance(face1.descriptor, face2.descriptor), face1.quality,
                                       face2.quality, face1.descriptor.kind);
        const JsonPtr reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "similarity", match.similarity);
        cJSON_AddNumberToObject(reply.get(), "threshold", kMatchSimilarity);
        cJSON_AddBoolToObject(reply.get(), "same_person", match.samePerson);
        cJSON_AddNumberToObject(reply.get(), "distance", match.distance);
        cJSON_AddNumberToObject(reply.get(), "margin", match.margin);
        return SendJson(res, 200, reply.get());
    }

    // 503 while the store cannot be reached, so that a load balancer sends no work here. The store's
    // state is the last one known, never waited for.
    HttpResponse Health(const HttpRequest&) {
        HttpResponse res;
        StoreStatus store;
        if (m_faces.AnswersAtOnce()) {
            store = m_faces.Status();
        } else {
            {
                const std::lock_guard lock(m_statusMutex);
                store = m_lastStatus;
            }
            store.up = m_storeUp;
        }
        const JsonPtr reply(cJSON_CreateObject());
        cJSON_AddStringToObject(reply.get(), "status", store.up ? "ok" : "unavailable");
        cJSON_AddStringToObject(reply.get(), "version", OVRANO_VERSION);
        cJSON_AddStringToObject(reply.get(), "store", store.kind.c_str());
        cJSON_AddStringToObject(reply.get(), "store_state", store.up ? "up" : "down");
        if (store.facesHeld) {
            cJSON_AddNumberToObject(reply.get(), "faces_held", static_cast<double>(*store.facesHeld));
        }
        cJSON_AddNumberToObject(reply.get(), "engines", static_cast<double>(m_engines.Size()));
        return SendJson(res, store.up ? 200 : 503, reply.get());
    }

    HttpResponse Metrics(const HttpRequest&) {
        HttpResponse res;
        res.status = 200;
        res.contentType = "text/plain; version=0.0.4; charset=utf-8";
        res.body = metrics.Render(m_engines.Busy(), m_engines.Size(), m_storeUp);
        if (m_fileSystem != nullptr) {
            res.body += RenderProcessMetrics(ReadProcessFacts(*m_fileSystem));
        }
        return res;
    }

private:
    // Asks the store how it is, often while it fails: while it does, the requests are answered 503
    // without waiting on it, and this is what finds it back.
    void WatchStore() {
        for (;;) {
            {
                std::unique_lock lock(m_statusMutex);
                const auto pause = m_storeUp ? kWatchWhileUp : kWatchWhileDown;
                m_statusChanged.wait_for(lock, pause, [this] { return m_stopping || m_checkNow; });
                if (m_stopping) {
                    return;
                }
                m_checkNow = false;
            }
            StoreStatus status = m_faces.Status();
            NoteStore(status.up ? Expected<bool>(true) : Expected<bool>(Failure{status.error}));
            const std::lock_guard lock(m_statusMutex);
            m_lastStatus = std::move(status);
        }
    }

    static constexpr auto kWatchWhileUp = std::chrono::seconds(1);
    static constexpr auto kWatchWhileDown = std::chrono::milliseconds(200);
    static constexpr char kStoreDown[] = "the face store is unavailable; try again later";
    static constexpr char kSearchTooLong[] = "the picture took too long to search for faces";

    // Counts a failed store call and logs each change between working and failing (with the reason,
    // which never holds a password), not every failure.
    template <typename T> bool NoteStore(const Expected<T>& result) {
        if (result) {
            if (!m_storeUp.exchange(true)) {
                Log(LogLevel::kInfo, "the face store works again");
            }
            return true;
        }
        metrics.CountStoreError();
        if (m_storeUp.exchange(false)) {
            Log(LogLevel::kError, "the face store fails: " + result.Error());
        }
        return false;
    }

    // The decoded img field of an admitted, form-encoded request, its size checked on the header, and the
    // application admitted; the body, which can take tens of MB, is freed on the way.
    std::optional<std::vector<std::uint8_t>> ReceivedPicture(HttpRequest& req, HttpResponse& res,
                                                             std::string& application) {
        if (IsMultipart(req)) {
            SendError(res, 415, "the form must be sent as application/x-www-form-urlencoded");
            return std::nullopt;
        }
        std::optional<std::string> base64;
        {
            const FormFields fields(req.body);
            auto admitted = Admitted(req, fields, res);
            if (!admitted) {
                return std::nullopt;
            }
            application = std::move(*admitted);
            const auto rawImage = fields.Raw("img");
            if (!rawImage || rawImage->empty()) {
                SendError(res, 400, "missing field img");
                return std::nullopt;
            }
            base64 = FormDecode(*rawImage);
            if (!base64) {
                SendError(res, 400, "img is not form-encoded");
                return std::nullopt;
            }
        }
        req.body.clear();
        req.body.shrink_to_fit();
        auto bytes = Base64Decode(*base64);
        if (!bytes) {
            SendError(res, 400, "img is not Base64");
            return std::nullopt;
        }
        base64.reset();
        if (!WithinCost(*bytes, res)) {
            return std::nullopt;
        }
        return bytes;
    }

    // What a picture costs is bounded before it is decoded: its pixels by its header (a picture of a
    // format the header reader knows whose size it cannot read is not decoded at all), a progressive
    // JPEG's passes by its scans.
    bool WithinCost(const std::vector<std::uint8_t>& bytes, HttpResponse& res) const {
        const ImageFormat format = SniffImageFormat(bytes.data(), bytes.size());
        const auto size = PeekImageSize(bytes.data(), bytes.size());
        if (!size &&
            (format == ImageFormat::Jpeg || format == ImageFormat::Png || format == ImageFormat::Bmp)) {
            SendError(res, 400, "img is a picture whose header gives no size");
            return false;
        }
        if (size && std::uint64_t{size->width} * size->height > m_limits.maxPixels) {
            SendError(res, 413, PixelLimitMessage());
            return false;
        }
        if (format == ImageFormat::Jpeg && CountJpegScans(bytes, kMaxJpegScans) > kMaxJpegScans) {
            SendError(res, 413, "progressive JPEG of more than " + std::to_string(kMaxJpegScans) + " scans");
            return false;
        }
        return true;
    }

    std::optional<RgbImage> DecodedPicture(const std::vector<std::uint8_t>& bytes, HttpResponse& res) const {
        auto image = DecodeImage(bytes.data(), bytes.size());
        if (!image) {
            SendError(res, 400, "img is not a readable JPEG, PNG or BMP picture");
            return std::nullopt;
        }
        if (std::uint64_t(image->width) * std::uint64_t(image->height) > m_limits.maxPixels) {
            SendError(res, 413, PixelLimitMessage());
            return std::nullopt;
        }
        return image;
    }

    // Stores the descriptor of the first face found as the application's; its id, or nullopt with 503
    // when the store fails.
    std::optional<std::string> KeepFirstFace(FaceEngine& engine, const RgbImage& image,
                                             const std::vector<DetectedFace>& found,
                                             const FaceQuality& quality, const std::string& application,
                                             const std::string& client, HttpResponse& res) {
        FaceRecord record;
        record.application = application;
        record.descriptor = engine.Describe(image, found.front());
        record.box = found.front().box;
        record.imageWidth = static_cast<std::uint32_t>(image.width);
        record.imageHeight = static_cast<std::uint32_t>(image.height);
        record.orientation = static_cast<std::uint16_t>(found.front().orientation);
        record.quality = quality;
        if (!m_storeUp) {
            SendError(res, 503, kStoreDown);
            return std::nullopt;
        }
        auto added = m_faces.AddFor(record, client);
        if (!added) {
            NoteRefusedWrite(added.Error());
            SendError(res, 503, "the face store did not keep the face; try again later");
            return std::nullopt;
        }
        if (m_writesRefused.exchange(false)) {
            Log(LogLevel::kInfo, "the face store keeps faces again");
        }
        return std::move(*added);
    }

    // A store that refuses a write (full, read-only) still serves the faces it holds: only the
    // watcher, which asks whether it can be reached, marks it down, and it asks at once.
    void NoteRefusedWrite(const std::string& reason) {
        metrics.CountStoreError();
        if (!m_writesRefused.exchange(true)) {
            Log(LogLevel::kError, "the face store did not keep a face: " + reason);
        }
        {
            const std::lock_guard lock(m_statusMutex);
            m_checkNow = true;
        }
        m_statusChanged.notify_all();
    }

    std::string PixelLimitMessage() const {
        return "picture over " + std::to_string(m_limits.maxPixels) + " pixels";
    }

    EnginePool& m_engines;
    FaceStore& m_faces;
    const CredentialCheck& m_credentials;
    const ServiceLimits m_limits;
    CredentialThrottle m_throttle;
    std::atomic<bool> m_storeUp{true};
    Logger* m_log;
    FileSystem* m_fileSystem;
    StoreStatus m_lastStatus;
    std::mutex m_statusMutex;
    std::condition_variable m_statusChanged;
    bool m_stopping = false;
    bool m_checkNow = false;
    std::atomic<bool> m_writesRefused{false};
    // Last: starts once everything it reads is built.
    std::thread m_watcher;
};

FaceService::FaceService(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials,
                         ServiceLimits limits, Logger* log, FileSystem* fileSystem)
    : m_handlers(std::make_unique<Handlers>(engines, faces, credentials, limits, log, fileSystem)) {
    Handlers& handlers = *m_handlers;
    m_options.routes = {
        // One client address runs fewer detections at once than there are engines; its others wait.
        {"POST", kCheckPath, [&handlers](HttpRequest req) { return handlers.Check(std::move(req)); }, true, 0,
         DetectionsPerAddress(limits, engines.Size())},
        // Comparisons ask the store, which may take up to its time-out: never on the threads that move
        // the bytes of every connection, and on threads of their own (lane 1), never behind detections.
        {"GET", kComparePath, [&handlers](HttpRequest req) { return handlers.Compare(req); }, true, 1},
        {"GET", kHealthPath, [&handlers](HttpRequest req) { return handlers.Health(req); }, false},
        {"GET", kMetricsPath, [&handlers](HttpRequest req) { return handlers.Metrics(req); }, false},
        {"GET", kOpenApiPath,
         [document = OpenApiDocument(OVRANO_VERSION)](HttpRequest) {
             return HttpResponse{200, "application/json; charset=utf-8", document, {}, {}};
         }},
        {"GET", kIndexPath,
         [page = IndexPage(OVRANO_VERSION)](HttpRequest) {
             return HttpResponse{200, "text/html; charset=utf-8", page, {}, {}};
         }},
    };
    m_options.errorReply = [](int status, const std::string& message) {
        HttpResponse res;
        return SendError(res, status, message);
    };
    // One line per request; never the query string, which carries the key. Health checks and scrapes
    // come every few seconds from every balancer and scraper: below the default level.
    m_options.onExchange = [&handlers](const HttpExchange& exchange) {
        handlers.metrics.CountRequest(exchange.path, exchange.status, exchange.duration);
        const bool routine = exchange.route == kHealthPath || exchange.route == kMetricsPath;
        handlers.Log(routine ? LogLevel::kDebug : LogLevel::kInfo,
                     Printable(exchange.remoteAddress) + " " + Printable(exchange.method) + " " +
                         Printable(exchange.path) + " " + std::to_string(exchange.status) + " " +
                         std::to_string(exchange.duration.count() / 1000) + " ms" +
                         (exchange.note.empty() ? "" : " " + std::string(exchange.note)));
    };
    m_options.limits = limits.http;
    m_options.limits.workerThreads = std::max(limits.http.workerThreads, engines.Size());
    m_options.limits.laneThreads = {std::max<std::size_t>(limits.compareThreads, 1)};
    m_server = std::make_unique<HttpServer>(m_options);
}

FaceService::~FaceService() {
    Stop();
}

Expected<int> FaceService::Bind(const std::string& host, int port) {
    return m_server->Bind(host, port);
}

bool FaceService::Serve(const std::function<void()>& serving) {
    return m_server->Serve(serving);
}

void FaceService::Stop() {
    m_server->Stop();
}

HttpResponse FaceService::Handle(HttpRequest request) const {
    return Answer(m_options, std::move(request));
}

} // namespace ovrano::faced
