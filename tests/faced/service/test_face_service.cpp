/*
 * Runs a FaceService over loopback sockets with an engine that answers by the colour of the first
 * pixel, so a test picks an outcome by picking a picture. Service::Start builds the pool, the
 * credential check and the service, binds a free port and runs Serve on a thread of its own. The
 * tests then write raw HTTP, which lets them stall, trickle or half-close a connection, and read
 * the reply, the store, the log and the EngineMonitor shared by the engines. Settings go in before
 * Start, and Stop joins the thread before the log is read or the fixture is taken down.
 */
#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "faced/service/FaceService.h"
#include "faced/service/RecordingLogger.h"
#include "faced/store/MemoryFaceStore.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/RgbImage.h"
#include "platform/JsonPtr.h"
#include "support/PictureBytes.h"
#include "support/TestPictures.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// A 24-bit BMP of one colour.
std::vector<std::uint8_t> Bmp(int width, int height, std::array<std::uint8_t, 3> rgb) {
    // Every pixel is the same, so the first one tells the engine the colour whatever order the
    // rows are stored in.
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    }
    return BmpBytes(width, height, pixels.data());
}

std::string ImageField(const std::vector<std::uint8_t>& bytes) {
    // Base64 uses plus, slash and equals signs, which have a meaning of their own in a form, so
    // the text is percent-encoded as well.
    return UrlEncode(Base64Encode(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// Faces by colour: a black picture has none; a pure green one has two faces found under a turn; any other has
// one face covering it, whose descriptor starts with red / 100 (so two pictures lie |red1 - red2| / 100
// apart). Pure blue makes the engine throw. Each engine notes whether two threads ever used it at once;
// together they note how many detections ran at once at most.
struct EngineMonitor {
    std::atomic<bool> overlapped{false};
    std::atomic<int> detections{0};
    // Read by the engines without a lock, so it is set before the service starts.
    std::chrono::milliseconds delay{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    // A detection waits (up to awaitFor) until this many have run at once.
    int awaitRunning = 0;
    // Bounds the wait, so a test in which that many never meet goes on instead of hanging.
    std::chrono::milliseconds awaitFor{5000};
};

// The monitor is borrowed and shared by all engines of a fixture, while m_busy belongs to the
// single engine: the first counts across the pool, the second finds two threads inside the same
// one.
class FakeEngine : public FaceEngine {
public:
    explicit FakeEngine(EngineMonitor& monitor) : m_monitor(monitor) {}

    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        // exchange gives back the former value, so true means that another thread was still inside
        // this engine.
        if (m_busy.exchange(true)) {
            m_monitor.overlapped = true;
        }
        const int running = ++m_monitor.running;
        int most = m_monitor.mostRunning;
        // Raises the maximum without a lock. A failed exchange reloads most with the current
        // value, so the loop ends as soon as this thread has stored its count or another has
        // stored one as high.
        while (running > most && !m_monitor.mostRunning.compare_exchange_weak(most, running)) {
        }
        const auto giveUp = std::chrono::steady_clock::now() + m_monitor.awaitFor;
        // Waits on the highest count reached, not on the present one. Once enough have met, all of
        // them may go, even if one has already left again.
        while (m_monitor.mostRunning < m_monitor.awaitRunning && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(m_monitor.delay);
        // Counted before the colour is looked at, so a search that finds nothing or throws counts
        // too, and the running count is lowered on those paths as well.
        ++m_monitor.detections;
        --m_monitor.running;
        m_busy = false;
        const std::uint8_t* p = image.pixels.data();
        // Blue 1 takes too long to search.
        m_cutShort = p[0] == 0 && p[1] == 0 && p[2] == 1;
        // Blue 0 and blue 1 return the same empty list. What tells them apart is SearchCutShort,
        // which reports the flag set just above for the latest search.
        if (p[0] == 0 && p[1] == 0 && p[2] <= 1) {
            return {};
        }
        if (p[0] == 0 && p[1] == 0 && p[2] == 255) {
            throw std::runtime_error("engine failure");
        }
        if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
            // Two faces of a sideways picture, in the order the engine chose.
            return {DetectedFace{FaceBox{1, 2, 3, 4}, 0.4, 270, 20.5},
                    DetectedFace{FaceBox{5, 6, 7, 8}, 1.5, 270, 20.25}};
        }
        // The box is the size of the picture, which is how a test can tell from the reply that the
        // right picture reached the engine.
        return {DetectedFace{FaceBox{0, 0, image.width, image.height}, 1.5}};
    }

    bool SearchCutShort() const override { return m_cutShort; }

    DescriptorKind Describer() const override { return DescriptorKind::kDlib; }

    FaceDescriptor Describe(const RgbImage& image, const DetectedFace&) override {
        FaceDescriptor descriptor{DescriptorKind::kDlib,
                                  std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
        // The other values stay zero, so the distance between two faces is the difference of this
        // one: red 10 and red 40 lie 0.3 apart.
        descriptor.values[0] = image.pixels[0] / 100.0f;
        return descriptor;
    }

    // Red 1 is a face too blurred to describe, red 3 one just sharp enough; every other one is as good as
    // the default judgement says.
    FaceQuality Judge(const RgbImage& image, const DetectedFace& face) override {
        // Starts from the default judgement and replaces the sharpness alone, so the remaining
        // measures stay those of a good face.
        FaceQuality quality = FaceEngine::Judge(image, face);
        if (image.pixels[0] == 1 || image.pixels[0] == 3) {
            quality.measured = true;
            quality.sharpness = image.pixels[0] == 1 ? 0 : 0.1;
        }
        return quality;
    }

private:
    EngineMonitor& m_monitor;
    std::atomic<bool> m_busy{false};
    bool m_cutShort = false;
};

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// A connection from `source`, any address of 127.0.0.0/8: the service sees several clients.
int Connect(int port, const char* source = "127.0.0.1") {
    // The caller owns the descriptor that is returned and closes it. When binding or connecting
    // fails it is closed here, and the result is -1.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    // The port is left at zero, so the system picks a free one. The bound address is the one the
    // service sees as its client.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Keeps a read from blocking for ever when no answer comes: after 15 s without data, recv
    // fails and the readers return what they have.
    timeval timeout{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The service may have closed the connection already. Without MSG_NOSIGNAL the write would
        // then raise SIGPIPE and end the whole test run.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        // send may take just a part of the bytes, so the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything until the peer closes (or nothing arrives for the receive time-out), as status and body.
Reply ReadReply(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t got = 0;
    // Relies on the service closing after its answer, so it suits the HTTP/1.0 requests. On a
    // connection that is kept open it would sit out the receive time-out.
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        all.append(buffer, static_cast<std::size_t>(got));
    }
    Reply reply;
    // In "HTTP/1.1 200 OK" the three digits start at offset 9, so more than twelve characters are
    // needed. Otherwise the status stays 0, which no test mistakes for an answer.
    if (all.rfind("HTTP/1.", 0) == 0 && all.size() > 12) {
        reply.status = std::stoi(all.substr(9, 3));
    }
    const std::size_t headEnd = all.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
        // Keeps the line break after the last header, so a search for "\r\nConnection: close\r\n"
        // also finds that header when it comes last.
        reply.head = all.substr(0, headEnd + 2);
        reply.body = all.substr(headEnd + 4);
    }
    return reply;
}

// One reply on a connection that stays open (HTTP/1.1): the head, then as many bytes as it announces.
Reply ReadKeptReply(int fd) {
    std::string all;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = std::string::npos;
    // The number of bytes to expect is unknown until the head is complete; until then wanted stays
    // at npos and the loop reads on.
    while (wanted == std::string::npos || all.size() < wanted) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        all.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = all.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t length = all.find("Content-Length: ");
            // 16 is the length of "Content-Length: ". With the head ending at offset 100 and a
            // length of 15, the reply is 119 bytes: head, four bytes of blank line, body. A header
            // that is missing gives npos, which is not below headEnd, so the body counts as empty.
            wanted = headEnd + 4 + (length < headEnd ? std::stoul(all.substr(length + 16)) : 0);
        }
    }
    Reply reply;
    if (all.rfind("HTTP/1.", 0) == 0 && headEnd != std::string::npos) {
        reply.status = std::stoi(all.substr(9, 3));
        reply.head = all.substr(0, headEnd + 2);
        reply.body = all.substr(headEnd + 4);
    }
    return reply;
}

// True when the peer ends the connection (end of stream or reset) within the time given; false while
// it stays open and silent.
bool ClosedByPeer(int fd, std::chrono::milliseconds within) {
    pollfd watched{fd, POLLIN, 0};
    // Neither data nor an end arrived in time, or poll itself failed: the connection counts as
    // open.
    if (poll(&watched, 1, static_cast<int>(within.count())) <= 0) {
        return false;
    }
    char byte = 0;
    // Peeks, so a waiting byte stays there for a later read. Data means the connection is not
    // closed yet; a result of zero is the end of the stream.
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The requests byte for byte as the program's client sends them: HTTP/1.0, the form content type on
// both, credentials and ids inserted unencoded.
Reply Exchange(int port, const std::string& request, const char* source = "127.0.0.1") {
    const int fd = Connect(port, source);
    if (fd < 0) {
        // Status 0, so a failed connection cannot pass for an answer.
        return {};
    }
    // The result is not looked at: the service may refuse a request before it has taken the whole
    // body, and its answer is then still there to be read.
    SendAll(fd, request);
    Reply reply = ReadReply(fd);
    close(fd);
    return reply;
}

std::string PostRequest(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: OvranoDemo\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string GetRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: OvranoDemo\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
}

// HTTP/1.1 without a Connection header leaves the connection open after the answer, which is what
// the tests of kept connections need.
const std::string kKeptHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

JsonPtr Parse(const std::string& text) {
    return JsonPtr(cJSON_Parse(text.c_str()));
}

// Short time-outs, so that the tests with silent and trickling clients end within seconds. Those
// that must hold slow connections use the default limits instead.
ServiceLimits TestLimits() {
    ServiceLimits limits;
    limits.http.idleTimeout = 1s;
    limits.http.bodyDeadline = 2s;
    return limits;
}

// Holds all that a running service needs, and the helpers that talk to it over its port. Nothing
// runs until a test calls Start, so the store and the monitor can be prepared first.
class Service : public testing::Test {
protected:
    void Start(const std::optional<RequiredCredentials>& pinned = std::nullopt,
               ServiceLimits limits = TestLimits(), int engineCount = 2) {
        // No pair becomes an empty list, with which the service takes any non-empty id and key.
        Start(pinned ? std::vector<RequiredCredentials>{*pinned} : std::vector<RequiredCredentials>{}, limits,
              engineCount);
    }

    void Start(const std::vector<RequiredCredentials>& pinned, ServiceLimits limits = TestLimits(),
               int engineCount = 2) {
        std::vector<std::unique_ptr<FaceEngine>> engines;
        for (int i = 0; i < engineCount; ++i) {
            // All engines report to the same monitor, which is how detections running at once in
            // different engines can be counted.
            engines.push_back(std::make_unique<FakeEngine>(m_monitor));
        }
        m_pool = std::make_unique<EnginePool>(std::move(engines));
        m_check = std::make_unique<CredentialCheck>(pinned);
        m_service = std::make_unique<FaceService>(*m_pool, m_store, *m_check, limits, &m_log);
        // Port 0 lets the system choose, so test runs side by side do not collide. Binding comes
        // before the thread, so the port is known by the time the first request is sent.
        const auto port = m_service->Bind("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.Error();
        m_port = *port;
        m_thread = std::thread([this] { m_service->Serve(); });
    }

    void Stop() {
        if (m_service) {
            // Serve has to return before the join can, and the service has to live until then
            // because the thread runs inside it. The reset makes a second call do nothing, so a
            // test may stop early and TearDown may follow, and it leaves room for another Start.
            m_service->Stop();
            m_thread.join();
            m_service.reset();
        }
    }

    // A std::thread destroyed while still joinable ends the process, so the service is stopped
    // before the members go.
    void TearDown() override { Stop(); }

    Reply Detect(const std::vector<std::uint8_t>& picture, const std::string& id = "demo",
                 const std::string& key = "key") {
        // Id and key go in just as given, not form-encoded; the test of pinned credentials depends
        // on that to send a raw plus sign.
        return Exchange(m_port, PostRequest(kCheckPath, "app_id=" + id + "&app_key=" + key +
                                                            "&img=" + ImageField(picture)));
    }

    Reply DetectFrom(const char* source, const std::vector<std::uint8_t>& picture) {
        return Exchange(m_port, PostRequest(kCheckPath, "app_id=demo&app_key=key&img=" + ImageField(picture)),
                        source);
    }

    std::string DetectId(const std::vector<std::uint8_t>& picture, const std::string& app = "demo",
                         const std::string& key = "key") {
        const Reply reply = Detect(picture, app, key);
        const JsonPtr json = Parse(reply.body);
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(json.get(), "face_id");
        // A refusal or an unreadable reply gives an empty string, so callers that need an id check
        // for that first.
        return cJSON_IsString(id) ? id->valuestring : "";
    }

    Reply Compare(const std::string& id1, const std::string& id2, const std::string& key = "key",
                  const std::string& id = "demo") {
        return Exchange(m_port, GetRequest(std::string(kComparePath) + "?app_id=" + id + "&app_key=" + key +
                                           "&face_id1=" + id1 + "&face_id2=" + id2));
    }

    // The order counts: the engines refer to the monitor, and the service to the log, the store,
    // the pool and the check, all declared before it and so destroyed after it. The log and the
    // store also survive Stop, so a second Start in the same test finds the faces of the first.
    EngineMonitor m_monitor;
    RecordingLogger m_log;
    MemoryFaceStore m_store{100, 1h};
    std::unique_ptr<EnginePool> m_pool;
    std::unique_ptr<CredentialCheck> m_check;
    std::unique_ptr<FaceService> m_service;
    std::thread m_thread;
    int m_port = 0;
};

TEST_F(Service, DetectsTwoPicturesAndComparesTheirFaces) {
    Start();
    const Reply first = Detect(Bmp(40, 30, {10, 20, 30}));
    ASSERT_EQ(first.status, 200) << first.body;
    // The connection ends with the answer, and the answer says so: a client must not reuse it.
    EXPECT_NE(first.head.find("\r\nConnection: close\r\n"), std::string::npos) << first.head;
    // The exact beginning is compared as text, because parsed JSON would no longer show which
    // member came first.
    EXPECT_EQ(first.body.rfind("{\"face_id\":\"", 0), 0u) << "face_id leads the reply: " << first.body;
    const JsonPtr json = Parse(first.body);
    ASSERT_TRUE(json);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_count")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "orientation")->valuedouble, 0);
    const cJSON* box = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(json.get(), "faces"), 0), "box");
    ASSERT_TRUE(cJSON_IsObject(box)) << first.body;
    // The engine returns a box as large as the picture it was given, so 40 by 30 shows that the
    // BMP was decoded with its true size.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(box, "width")->valuedouble, 40);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(box, "height")->valuedouble, 30);
    const std::string id1 = cJSON_GetObjectItemCaseSensitive(json.get(), "face_id")->valuestring;

    const std::string id2 = DetectId(Bmp(8, 8, {40, 0, 0}));
    // The 32 characters are the length of a face id; the made-up ids in other tests keep to it.
    ASSERT_EQ(id2.size(), 32u);
    EXPECT_NE(id1, id2);

    const Reply compared = Compare(id1, id2);
    ASSERT_EQ(compared.status, 200) << compared.body;
    EXPECT_NE(compared.head.find("\r\nConnection: close\r\n"), std::string::npos) << compared.head;
    const JsonPtr result = Parse(compared.body);
    // Red 10 against red 40 is a distance of 0.3, which the dlib scale turns into 90, above the
    // threshold of 80. The tolerances are there because the descriptor holds floats, and 0.1 and
    // 0.4 have no exact form.
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(result.get(), "similarity")->valuedouble, 90.0, 1e-4);
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(result.get(), "distance")->valuedouble, 0.3, 1e-6);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(result.get(), "threshold")->valuedouble, 80.0);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(result.get(), "same_person")));

    const JsonPtr self = Parse(Compare(id1, id1).body);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(self.get(), "similarity")->valuedouble, 100.0);
    // Red 250 against red 10 is a distance of 2.4, so far out that the score rests at its lower
    // end of 0.
    const JsonPtr far = Parse(Compare(id1, DetectId(Bmp(8, 8, {250, 0, 0}))).body);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(far.get(), "similarity")->valuedouble, 0.0);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(far.get(), "same_person")));
}

TEST_F(Service, ListsTheFacesInTheEnginesOrderWithTheirTurn) {
    Start();
    const Reply reply = Detect(Bmp(40, 30, {0, 255, 0}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const JsonPtr json = Parse(reply.body);
    ASSERT_TRUE(json);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "orientation")->valuedouble, 270);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_count")->valuedouble, 2);
    const cJSON* faces = cJSON_GetObjectItemCaseSensitive(json.get(), "faces");
    ASSERT_EQ(cJSON_GetArraySize(faces), 2) << reply.body;
    // The left edges the fake engine gives its two faces, in its order. The sizes 20.5 and 20.25
    // are exact in binary, so they can be compared without a tolerance.
    const double lefts[] = {1, 5};
    const double sizes[] = {20.5, 20.25};
    for (int i = 0; i < 2; ++i) {
        const cJSON* face = cJSON_GetArrayItem(faces, i);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(face, "box"), "left")
                      ->valuedouble,
                  lefts[i]);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(face, "size")->valuedouble, sizes[i]);
    }
}

TEST_F(Service, PictureWithoutFaceIsAnErrorWithoutFaceId) {
    Start();
    const Reply reply = Detect(Bmp(16, 16, {0, 0, 0}));
    // A picture without a face was still searched properly, so the status is 200. A client learns
    // of it from the error member and the absent face_id, not from the status.
    ASSERT_EQ(reply.status, 200);
    const JsonPtr json = Parse(reply.body);
    ASSERT_TRUE(json) << reply.body;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(json.get(), "error")->valuestring, "no face found");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_id"), nullptr);
    EXPECT_EQ(m_store.Size(), 0u);
}

TEST_F(Service, PictureSearchedTooLongIsRefusedApartFromOneWithoutFace) {
    Start();
    // Blue 1 brings back an empty list just as black does. The service has to ask the engine
    // whether the search was cut short to answer 422 here.
    const Reply reply = Detect(Bmp(16, 16, {0, 0, 1}));
    ASSERT_EQ(reply.status, 422);
    const JsonPtr json = Parse(reply.body);
    ASSERT_TRUE(json) << reply.body;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(json.get(), "error")->valuestring,
                 "the picture took too long to search for faces");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_id"), nullptr);
    EXPECT_EQ(m_store.Size(), 0u);
}

TEST_F(Service, PoorFaceIsRefusedWithItsReasonAndQualityAndNotKept) {
    Start();
    const Reply reply = Detect(Bmp(40, 30, {1, 0, 0}));
    ASSERT_EQ(reply.status, 422) << reply.body;
    const JsonPtr json = Parse(reply.body);
    ASSERT_TRUE(json) << reply.body;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(json.get(), "error")->valuestring, "face too blurred");
    const cJSON* quality = cJSON_GetObjectItemCaseSensitive(json.get(), "quality");
    ASSERT_TRUE(cJSON_IsObject(quality)) << reply.body;
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(quality, "sharpness")->valuedouble, 0);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_id"), nullptr);
    // A refused face must take no place in the store.
    EXPECT_EQ(m_store.Size(), 0u);

    // Red 2 gets no sharpness of its own from the engine, so the default judgement decides. Its
    // box lies wholly inside the picture, and visible comes out as 1.
    const Reply good = Detect(Bmp(40, 30, {2, 0, 0}));
    ASSERT_EQ(good.status, 200) << good.body;
    const JsonPtr goodJson = Parse(good.body);
    const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(goodJson.get(), "faces"), 0);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(first, "quality"), "visible")
                  ->valuedouble,
              1);
}

TEST_F(Service, KeptQualityMakesTheComparisonStricter) {
    Start();
    // Descriptors 0.57 apart: a match between good faces, none with the poor face.
    const std::string good = DetectId(Bmp(40, 30, {2, 0, 0}));
    const std::string poor = DetectId(Bmp(40, 30, {3, 0, 0}));
    // Red 2 to 59 and red 3 to 60 are both 57 steps apart, so the two comparisons have the same
    // distance. What differs is the sharpness of 0.1 kept with red 3, and so the margin.
    const std::string other = DetectId(Bmp(40, 30, {59, 0, 0}));
    const std::string otherToPoor = DetectId(Bmp(40, 30, {60, 0, 0}));
    ASSERT_FALSE(good.empty() || poor.empty() || other.empty() || otherToPoor.empty());

    const JsonPtr plain = Parse(Compare(good, other).body);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(plain.get(), "same_person")));
    // With no quality to hold against either face, the threshold applies as it is.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(plain.get(), "margin")->valuedouble, 0);

    const JsonPtr strict = Parse(Compare(poor, otherToPoor).body);
    ASSERT_TRUE(strict);
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(strict.get(), "distance")->valuedouble, 0.57, 1e-6);
    // The margin of 0.06 is enough to turn a distance of 0.57, a match in the plain comparison,
    // into none. It is reported in the reply, so a client can see why.
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(strict.get(), "margin")->valuedouble, 0.06, 1e-9);
    EXPECT_LT(cJSON_GetObjectItemCaseSensitive(strict.get(), "similarity")->valuedouble, 80);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(strict.get(), "same_person")));
}

struct BadRequest {
    // Used as the test's name without any conversion, so it holds only letters, digits and
    // underscores.
    const char* what;
    std::string request;
    int status;
    // A fragment the error member must contain; the rest of the wording is free to change.
    const char* errorPart;
};

std::string Detection(const std::string& body) {
    return PostRequest(kCheckPath, body);
}

std::string MultipartDetection() {
    // Complete and well formed, with a boundary that fits the header, so that its content type is
    // the reason for the refusal.
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"app_id\"\r\n\r\ndemo\r\n--XyZ\r\n"
        "Content-Disposition: form-data; name=\"img\"; filename=\"a.bmp\"\r\n\r\nBM\r\n--XyZ--\r\n";
    return "POST " + std::string(kCheckPath) +
           " HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void PrintTo(const BadRequest& c, std::ostream* os) {
    *os << c.what;
}

// Joins the running service to a parameter, so each bad request meets a fresh service with nothing
// in its store.
class BadRequests : public Service, public testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequests, GetAJsonErrorAndTheServiceGoesOn) {
    Start();
    const Reply reply = Exchange(m_port, GetParam().request);
    EXPECT_EQ(reply.status, GetParam().status) << reply.body;
    const JsonPtr json = Parse(reply.body);
    ASSERT_TRUE(json) << reply.body;
    const cJSON* error = cJSON_GetObjectItemCaseSensitive(json.get(), "error");
    // Fatal, as valuestring is read next and is set for strings alone.
    ASSERT_TRUE(cJSON_IsString(error)) << reply.body;
    EXPECT_NE(std::string(error->valuestring).find(GetParam().errorPart), std::string::npos) << reply.body;
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "face_id"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(json.get(), "similarity"), nullptr);
    EXPECT_NE(reply.head.find("\r\nConnection: close\r\n"), std::string::npos) << reply.head;

    // A second request shows that the refusal, or the exception thrown inside the engine, has not
    // taken the service down.
    EXPECT_EQ(Exchange(m_port, GetRequest(kHealthPath)).status, 200);
}

const std::vector<std::uint8_t> kBrokenJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F',
                                               'I',  'F',  0,    1,    2,    3,    4,   5};
const std::vector<std::uint8_t> kText = {'h', 'e', 'l', 'l', 'o', ' ', 'f', 'a', 'c', 'e', '!', '!'};
const std::string kCompare = std::string(kComparePath) + "?";

// A small progressive JPEG with its last scan repeated up to 120 scans: each is a pass of the decoder.
std::vector<std::uint8_t> JpegOfManyScans() {
    // Grey pixels, 16 by 16, keep the file small; the number of scans is what matters, not the
    // picture.
    const std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
    std::vector<std::uint8_t> jpeg = JpegOfPixels(grey.data(), 16, 16, 3, 90, TJSAMP_420, TJFLAG_PROGRESSIVE);
    const std::vector<std::uint8_t> sos = {0xFF, 0xDA};
    // Finds the last start-of-scan marker. From there to two bytes before the end lies the last
    // scan; those two bytes are the end-of-image marker.
    const auto last = std::find_end(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
    // A copy, because inserting into the vector may move its storage and would leave an iterator
    // into it dangling.
    const std::vector<std::uint8_t> scan(last, jpeg.end() - 2);
    for (int i = 0; i < 110; ++i) {
        // Goes in before the end marker, which has to stay last: a decoder stops there and would
        // not see scans behind it. 110 copies pass the limit of 100 whatever number the encoder
        // wrote itself.
        jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    }
    return jpeg;
}

// Each request has one thing wrong. "%ZZ" is no hexadecimal escape, so the form itself fails,
// whereas "QUJ%3D%3D" decodes to "QUJ==" and fails one step later, as three symbols take a single
// padding sign. The rows without a key or an id carry a good picture, so 401 is due to the
// credentials. With two unknown ids the first is the one named, and a known path with the wrong
// method gives 405 where an unknown path gives 404.
INSTANTIATE_TEST_SUITE_P(
    Service, BadRequests,
    testing::Values(
        BadRequest{"missing_img", Detection("app_id=demo&app_key=key"), 400, "img"},
        BadRequest{"empty_img", Detection("app_id=demo&app_key=key&img="), 400, "img"},
        BadRequest{"broken_form_encoding", Detection("app_id=demo&app_key=key&img=QUJD%ZZ"), 400, "form"},
        BadRequest{"broken_base64", Detection("app_id=demo&app_key=key&img=QUJ%3D%3D"), 400, "Base64"},
        BadRequest{"not_a_picture", Detection("app_id=demo&app_key=key&img=" + ImageField(kText)), 400,
                   "picture"},
        BadRequest{"broken_jpeg", Detection("app_id=demo&app_key=key&img=" + ImageField(kBrokenJpeg)), 400,
                   "header gives no size"},
        BadRequest{"jpeg_of_too_many_scans",
                   Detection("app_id=demo&app_key=key&img=" + ImageField(JpegOfManyScans())), 413,
                   "more than 100 scans"},
        BadRequest{"missing_key", Detection("app_id=demo&img=" + ImageField(Bmp(4, 4, {9, 9, 9}))), 401,
                   "app_key"},
        BadRequest{"empty_id", Detection("app_id=&app_key=key&img=" + ImageField(Bmp(4, 4, {9, 9, 9}))), 401,
                   "app_id"},
        BadRequest{"multipart_form", MultipartDetection(), 415, "x-www-form-urlencoded"},
        BadRequest{"engine_failure",
                   Detection("app_id=demo&app_key=key&img=" + ImageField(Bmp(4, 4, {0, 0, 255}))), 500,
                   "internal"},
        BadRequest{"compare_without_id2", GetRequest(kCompare + "app_id=demo&app_key=key&face_id1=ab"), 400,
                   "face_id"},
        BadRequest{"compare_unknown_ids",
                   GetRequest(kCompare + "app_id=demo&app_key=key&face_id1=0123456789abcdef0123456789abcdef"
                                         "&face_id2=fedcba9876543210fedcba9876543210"),
                   404, "unknown face_id1"},
        BadRequest{"compare_without_credentials", GetRequest(kCompare + "face_id1=a&face_id2=b"), 401,
                   "app_id"},
        BadRequest{"unknown_path", GetRequest("/face/Check/other"), 404, "no such endpoint"},
        BadRequest{"compare_by_post", PostRequest(kComparePath, "app_id=demo&app_key=key"), 405,
                   "method not allowed"}),
    [](const testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.what); });

// A faceplugin face kept by another service in the same store, its descriptor pointing along `axis`.
FaceRecord FacepluginFace(std::size_t axis) {
    FaceRecord record;
    record.descriptor = {DescriptorKind::kFaceplugin,
                         std::vector<float>(DescriptorLength(DescriptorKind::kFaceplugin))};
    // A vector of length one along a single axis, so two records with different axes are at right
    // angles.
    record.descriptor.values[axis] = 1;
    record.imageWidth = 8;
    record.imageHeight = 8;
    return record;
}

TEST_F(Service, FacesOfTwoDescriptorsAreNeverCompared) {
    Start();
    const std::string dlibFace = DetectId(Bmp(8, 8, {10, 0, 0}));
    // Put into the store directly, since the fake engine describes faces as dlib does. The record
    // names no owner, and as no pair is pinned any caller may compare it.
    const auto faceplugin = m_store.Add(FacepluginFace(0));
    ASSERT_TRUE(faceplugin);
    // Both orders, so that the refusal cannot hang on which of the two faces is loaded first.
    for (const auto& [a, b] : {std::pair(dlibFace, *faceplugin), std::pair(*faceplugin, dlibFace)}) {
        const Reply reply = Compare(a, b);
        EXPECT_EQ(reply.status, 409) << reply.body;
        const JsonPtr json = Parse(reply.body);
        const cJSON* error = cJSON_GetObjectItemCaseSensitive(json.get(), "error");
        ASSERT_TRUE(cJSON_IsString(error)) << reply.body;
        EXPECT_NE(std::string(error->valuestring).find("different descriptors"), std::string::npos)
            << reply.body;
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "similarity"), nullptr) << reply.body;
    }
    // Two faceplugin faces compare on that descriptor's scale: at right angles, a cosine distance of 1.
    const auto other = m_store.Add(FacepluginFace(1));
    ASSERT_TRUE(other);
    const Reply compared = Compare(*faceplugin, *other);
    ASSERT_EQ(compared.status, 200) << compared.body;
    const JsonPtr result = Parse(compared.body);
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(result.get(), "distance")->valuedouble, 1.0, 1e-9);
    // The expected score is worked out with the faceplugin match distance, so a service that used
    // the dlib one for every descriptor would fail here.
    EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(result.get(), "similarity")->valuedouble,
                SimilarityFromDistance(1.0, kFacepluginMatchDistance), 1e-9);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(result.get(), "same_person")));
}

TEST_F(Service, UnknownSecondFaceIsNamed) {
    Start();
    const std::string id = DetectId(Bmp(8, 8, {10, 0, 0}));
    // The first id is good, so the lookup gets as far as the second and the error has to name that
    // one.
    const Reply reply = Compare(id, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(reply.status, 404);
    EXPECT_NE(reply.body.find("unknown face_id2"), std::string::npos) << reply.body;
}

TEST_F(Service, PinnedCredentialsServeOnlyThatPair) {
    Start(RequiredCredentials{"demo", "k+y/1"});
    // In a form a plus sign stands for a blank, so reading the key strictly would give "k y/1".
    // The service has to accept the raw key and, in the next request, the properly encoded one.
    EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0}), "demo", "k+y/1").status, 200)
        << "inserted unencoded, as the client does";
    EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0}), "demo", "k%2By%2F1").status, 200) << "form-encoded";
    const Reply wrong = Detect(Bmp(8, 8, {10, 0, 0}), "demo", "k+y/2");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("error"), std::string::npos);
    EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0}), "other", "k+y/1").status, 401);
    // One for each of the two accepted requests. A wrong key and a wrong id are both turned away
    // before an engine is taken.
    EXPECT_EQ(m_monitor.detections, 2) << "no detection for a refused pair";

    const Reply first = Detect(Bmp(8, 8, {10, 0, 0}), "demo", "k+y/1");
    const std::string id = cJSON_GetObjectItemCaseSensitive(Parse(first.body).get(), "face_id")->valuestring;
    // The face id is valid here, so the wrong key alone accounts for the refusal.
    EXPECT_EQ(Compare(id, id, "k+y/2").status, 401);
    EXPECT_EQ(Compare(id, id, "k+y/1").status, 200);
}

// Each application compares only the faces it detected: another's face id is as unknown to it as one
// never made. The log and the figures name the application, never its key.
TEST_F(Service, EachApplicationComparesOnlyItsOwnFaces) {
    Start(std::vector<RequiredCredentials>{{"photos", "key-of-photos"}, {"desk", "key-of-desk"}});
    const std::string photos1 = DetectId(Bmp(8, 8, {10, 0, 0}), "photos", "key-of-photos");
    const std::string photos2 = DetectId(Bmp(8, 8, {20, 0, 0}), "photos", "key-of-photos");
    const std::string desk = DetectId(Bmp(8, 8, {30, 0, 0}), "desk", "key-of-desk");
    ASSERT_FALSE(photos1.empty() || photos2.empty() || desk.empty());
    // As long as a face id, and used below as one that no detection made.
    const std::string never(32, '0');
    struct Case {
        const char* application;
        std::string id1;
        std::string id2;
        int status;
        const char* error;
    };
    // Two comparisons within one application succeed. desk asking for two faces of photos is told
    // of the first, while one id of its own and one of the other's are told apart by position.
    for (const Case& c : std::vector<Case>{
             {"photos", photos1, photos2, 200, ""},
             {"desk", desk, desk, 200, ""},
             {"desk", photos1, photos2, 404, "unknown face_id1"},
             {"photos", photos1, desk, 404, "unknown face_id2"},
             {"desk", desk, photos1, 404, "unknown face_id2"},
         }) {
        // The keys follow from the names of the applications, so every row sends the right key and
        // a refusal can only be about the faces.
        const std::string key = std::string("key-of-") + c.application;
        const Reply reply = Compare(c.id1, c.id2, key, c.application);
        EXPECT_EQ(reply.status, c.status) << c.application << " " << reply.body;
        if (c.status != 200) {
            // Word for word the answer for an id never made.
            const Reply unknown =
                Compare(c.error == std::string("unknown face_id1") ? never : c.id1,
                        c.error == std::string("unknown face_id1") ? c.id2 : never, key, c.application);
            // Equal bodies mean that an application cannot find out whether another's face id
            // exists.
            EXPECT_EQ(reply.body, unknown.body);
        }
    }
    // A check that fails names the application it claimed, not the key it tried.
    EXPECT_EQ(Compare(photos1, photos2, "key-of-desk", "photos").status, 401);
    // Stopped before the log is read, so the lines of all requests have been written.
    Stop();
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("POST /face/Check/checking 200"), std::string::npos) << log;
    EXPECT_NE(log.find(" app=photos\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" app=desk\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 401 "), std::string::npos) << log;
    EXPECT_NE(log.find(" app=photos refused\n"), std::string::npos) << log;
    // Both keys begin this way, so one search rules out either of them.
    EXPECT_EQ(log.find("key-of"), std::string::npos) << log;
}

// Faces kept before faces had owners belong to the first application of the credentials, which is
// the one of a file of one pair; where any pair is served, to anyone.
TEST_F(Service, FacesOfAnEarlierBuildBelongToTheFirstApplication) {
    // Its owner is left unset, as in a record from the time before owners. It goes into the store
    // before the service starts.
    FaceRecord earlier;
    earlier.descriptor = {DescriptorKind::kDlib, std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    earlier.descriptor.values[0] = 0.5f;
    const auto id = m_store.Add(earlier);
    ASSERT_TRUE(id);
    Start(std::vector<RequiredCredentials>{{"photos", "k1"}, {"desk", "k2"}});
    EXPECT_EQ(Compare(*id, *id, "k1", "photos").status, 200);
    // desk is a valid application but not the first, so the face without an owner is as unknown to
    // it as any foreign one.
    EXPECT_EQ(Compare(*id, *id, "k2", "desk").status, 404);
    Stop();
    // The second service runs on the same store with no pairs pinned, so the same id is now open
    // to any caller.
    Start();
    EXPECT_EQ(Compare(*id, *id, "any", "anyone").status, 200);
    // Where any pair is served, the app_id sent is the application.
    const std::string mine = DetectId(Bmp(8, 8, {10, 0, 0}), "mine", "x");
    EXPECT_EQ(Compare(mine, mine, "x", "mine").status, 200);
    EXPECT_EQ(Compare(mine, mine, "x", "yours").status, 404);
}

TEST_F(Service, RefusesABodyOverItsLimit) {
    ServiceLimits limits = TestLimits();
    // 40 by 40 pixels of three bytes are 4,800 bytes, and Base64 adds a third, so the form is well
    // over 4,096. The 8 by 8 picture at the end stays under it.
    limits.http.maxBodyBytes = 4096;
    Start(std::nullopt, limits);
    const Reply big = Detect(Bmp(40, 40, {10, 0, 0})); // about 6.5 kB once encoded
    EXPECT_EQ(big.status, 413);
    EXPECT_NE(big.body.find("\"error\""), std::string::npos) << big.body;

    // A declared length over the limit is refused before anything is read.
    const Reply declared =
        Exchange(m_port, "POST /face/Check/checking HTTP/1.0\r\nContent-Type: "
                         "application/x-www-form-urlencoded\r\nContent-Length: 100000000\r\n\r\n");
    // None of the declared bytes is ever sent, so the answer has to rest on the header. A service
    // that waited for the body would run into its time-out instead.
    EXPECT_EQ(declared.status, 413);
    EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0})).status, 200);
}

TEST_F(Service, RefusesAPictureOverThePixelLimit) {
    ServiceLimits limits = TestLimits();
    // 11 by 10 is 110 pixels and refused; 10 by 10 is exactly 100 and served, so the limit itself
    // is still allowed.
    limits.maxPixels = 100;
    Start(std::nullopt, limits);
    const Reply big = Detect(Bmp(11, 10, {10, 0, 0}));
    EXPECT_EQ(big.status, 413);
    EXPECT_NE(big.body.find("pixels"), std::string::npos) << big.body;
    // The size was judged before an engine was taken.
    EXPECT_EQ(m_monitor.detections, 0);
    EXPECT_EQ(Detect(Bmp(10, 10, {10, 0, 0})).status, 200);
}

TEST_F(Service, HealthSaysHowManyFacesAreHeld) {
    Start();
    DetectId(Bmp(8, 8, {10, 0, 0}));
    const Reply reply = Exchange(m_port, GetRequest(kHealthPath));
    ASSERT_EQ(reply.status, 200);
    const JsonPtr json = Parse(reply.body);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(json.get(), "status")->valuestring, "ok");
    // The one face detected above. The two engines are the default number that Start creates.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "faces_held")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(json.get(), "engines")->valuedouble, 2);
}

TEST_F(Service, ConcurrentDetectionsNeverShareAnEngine) {
    // Makes each detection last long enough for the eight clients to overlap and compete for two
    // engines.
    m_monitor.delay = 20ms;
    Start();
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, since the loop goes on changing it while the thread starts. Each
        // client thereby sends a red of its own.
        clients.emplace_back([&, i] {
            if (Detect(Bmp(8, 8, {static_cast<std::uint8_t>(10 + i), 0, 0})).status == 200) {
                ++served;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(served, 8);
    EXPECT_FALSE(m_monitor.overlapped);
    // Each of the eight detections has stored its face, none lost to another running beside it.
    EXPECT_EQ(m_store.Size(), 8u);
}

TEST_F(Service, EveryEngineDetectsAtOnceWhateverTheThreadCount) {
    ServiceLimits limits = TestLimits();
    limits.http.workerThreads = 1;
    // Every detection waits until three have run at once. Were detections tied to the single
    // worker thread, they would give up one after another and mostRunning would stay below 3.
    m_monitor.awaitRunning = 3;
    Start(std::nullopt, limits, 3);
    std::vector<std::thread> clients;
    // Three addresses, because one alone may not fill all the engines.
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        clients.emplace_back([this, source] { DetectFrom(source, Bmp(8, 8, {10, 0, 0})); });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(m_monitor.detections, 3);
    EXPECT_EQ(m_monitor.mostRunning, 3);
}

TEST_F(Service, OneAddressRunsHalfTheEnginesAtOnce) {
    m_monitor.awaitRunning = 3;
    // The three detections wait for a meeting that the limit prevents, so they have to give up;
    // the default of 5 s would only make the test slower.
    m_monitor.awaitFor = 300ms;
    // Four engines, so half of them is two and a third detection could run if the limit did not
    // hold it back.
    Start(std::nullopt, TestLimits(), 4);
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([&] { served += DetectFrom("127.0.0.2", Bmp(8, 8, {10, 0, 0})).status == 200; });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    // The third waited its turn and was answered all the same.
    EXPECT_EQ(served, 3);
    // Exactly two: more would break the limit, and fewer would mean that the address did not get
    // its share.
    EXPECT_EQ(m_monitor.mostRunning, 2);
}

TEST_F(Service, OneAddressHoldsOnlySoManyFaceIdsAndOthersAreServed) {
    ServiceLimits limits = TestLimits();
    limits.facesPerAddress = 2;
    Start(std::nullopt, limits);
    EXPECT_EQ(DetectFrom("127.0.0.2", Bmp(8, 8, {10, 0, 0})).status, 200);
    EXPECT_EQ(DetectFrom("127.0.0.2", Bmp(8, 8, {11, 0, 0})).status, 200);
    // The count before the request over the limit, so the check below can show that no search was
    // spent on it.
    const int searched = m_monitor.detections;
    const Reply over = DetectFrom("127.0.0.2", Bmp(8, 8, {12, 0, 0}));
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_NE(over.body.find("one address may hold 2 face ids at once"), std::string::npos) << over.body;
    EXPECT_EQ(m_monitor.detections, searched) << "refused before the engine ran";
    // The limit belongs to the address: another one still gets a face id while the first is full.
    EXPECT_EQ(DetectFrom("127.0.0.3", Bmp(8, 8, {13, 0, 0})).status, 200);
}

TEST_F(Service, ComparisonsAndHealthNeverWaitBehindDetections) {
    ServiceLimits limits = TestLimits();
    limits.http.workerThreads = 2;
    // The detections are held for longer than the one-second idle time-out of the test limits, so
    // that is raised above the wait.
    limits.http.idleTimeout = 10s;
    Start(std::nullopt, limits);
    const std::string id = DetectId(Bmp(8, 8, {10, 0, 0}));
    ASSERT_FALSE(id.empty());
    // Every engine and every detection thread held for seconds, and more detections waiting.
    m_monitor.awaitRunning = 100;
    std::vector<std::thread> clients;
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        clients.emplace_back([this, source] { DetectFrom(source, Bmp(8, 8, {20, 0, 0})); });
    }
    // The requests below prove something only once both engines are taken.
    while (m_monitor.running < 2) {
        std::this_thread::sleep_for(5ms);
    }
    const Reply compared = Compare(id, id);
    const Reply health = Exchange(m_port, GetRequest(kHealthPath));
    // The one is the detection that made the id. A higher count would mean that the comparison or
    // the health check had waited for a held engine.
    EXPECT_EQ(m_monitor.detections, 1) << "answered only once a detection had ended";
    EXPECT_EQ(compared.status, 200) << compared.body;
    EXPECT_EQ(health.status, 200) << health.body;
    m_monitor.awaitRunning = 0;
    for (std::thread& client : clients) {
        client.join();
    }
}

// Health checks and scrapes, which come every few seconds, are below the default level; the work is
// at it, whatever the method.
TEST_F(Service, LogsEachRequestAtItsLevelWithoutQueryOrKey) {
    Start();
    // Neither id exists, so the request ends in 404, yet its query carried a key and two ids that
    // must not show up in the log.
    Compare("0123", "4567", "TOPSECRETKEY");
    Detect(Bmp(8, 8, {10, 0, 0}), "demo", "OTHERSECRET");
    Exchange(m_port, GetRequest(kHealthPath));
    // Written by hand because GetRequest writes GET alone. HEAD on the same path has to be logged
    // at the same level.
    Exchange(m_port, "HEAD " + std::string(kHealthPath) + " HTTP/1.0\r\n\r\n");
    Exchange(m_port, GetRequest(kMetricsPath));
    Exchange(m_port, GetRequest("/nowhere"));
    Stop(); // the workers have logged once the service has stopped
    const std::string log = m_log.Text();
    EXPECT_EQ(log.find("TOPSECRETKEY"), std::string::npos) << log;
    EXPECT_EQ(log.find("OTHERSECRET"), std::string::npos) << log;
    EXPECT_EQ(log.find("face_id1"), std::string::npos) << log;
    const std::vector<std::pair<std::string, LogLevel>> expected = {
        {"GET /face/Match/match_compare 404", LogLevel::kInfo},
        {"POST /face/Check/checking 200", LogLevel::kInfo},
        {"GET /health 200", LogLevel::kDebug},
        {"HEAD /health 200", LogLevel::kDebug},
        {"GET /metrics 200", LogLevel::kDebug},
        {"GET /nowhere 404", LogLevel::kInfo},
    };
    const auto lines = m_log.Lines();
    for (const auto& [part, level] : expected) {
        // A structured binding cannot be captured by name in C++17, so a reference to it is made
        // in the capture.
        const auto line = std::find_if(lines.begin(), lines.end(), [&part = part](const auto& entry) {
            return entry.second.find(part) != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << part << "\n" << log;
        EXPECT_EQ(line->first, level) << part;
        // Exactly one line for each request. "GET /health 200" is not part of "HEAD /health 200",
        // so the two do not count for each other.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&part = part](const auto& entry) {
                                    return entry.second.find(part) != std::string::npos;
                                }),
                  1)
            << part << "\n"
            << log;
    }
}

TEST_F(Service, SilentClientIsDroppedWhileOthersAreServed) {
    Start();
    const int silent = Connect(m_port);
    ASSERT_GE(silent, 0);
    // Announces 100 bytes, sends seven and falls silent, so the service is left waiting for the
    // rest of the body.
    ASSERT_TRUE(SendAll(silent, "POST /face/Check/checking HTTP/1.0\r\nContent-Length: 100\r\n\r\napp_id="));
    // Served while the silent connection is still waiting for its time-out.
    EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0})).status, 200);
    const Reply dropped = ReadReply(silent); // ends when the service gives up on the body
    close(silent);
    // An error answer or a bare close, read as status 0, are both accepted; what may not happen is
    // success on half a body.
    EXPECT_NE(dropped.status, 200);
}

TEST_F(Service, TricklingClientIsRefusedAtTheBodyDeadline) {
    Start();
    const int slow = Connect(m_port);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(SendAll(slow, "POST /face/Check/checking HTTP/1.0\r\nContent-Length: 1000\r\n\r\n"));
    // A byte every 300 ms never trips the read time-out (1 s); the body deadline (2 s) ends it.
    bool refused = false;
    // Forty rounds of 300 ms are 12 s, far past the deadline, so the loop ends even if the service
    // never refuses.
    for (int i = 0; i < 40 && !refused; ++i) {
        refused = !SendAll(slow, "a");
        std::this_thread::sleep_for(300ms);
        char probe;
        // Sending may go on for a while after the answer has arrived, so the answer itself is
        // looked for. Peeking leaves it in place for ReadReply.
        refused = refused || recv(slow, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    const Reply reply = ReadReply(slow);
    close(slow);
    EXPECT_TRUE(refused);
    EXPECT_EQ(reply.status, 408) << reply.body;
}

TEST_F(Service, SlowAndIdleClientsBeyondTheThreadCountStarveNobody) {
    ServiceLimits limits; // the real time-outs: no client here is slow enough to be dropped
    // Two worker threads against 300 connections: if a slow client held a thread, two of them
    // would block everyone else.
    limits.http.workerThreads = 2;
    Start(std::nullopt, limits);
    // 300 clients from ten addresses (30 each, within the limit per address): a third idle, a third
    // sending their head a byte at a time, a third their body.
    struct SlowClient {
        int fd;
        std::string rest;
    };
    std::vector<SlowClient> clients;
    for (int i = 0; i < 300; ++i) {
        const std::string source = "127.0.0." + std::to_string(2 + i % 10);
        const int fd = Connect(m_port, source.c_str());
        ASSERT_GE(fd, 0) << i;
        SlowClient client{fd, ""};
        if (i % 3 == 1) {
            // Given out a byte at a time below, so the head of this client is never complete
            // during the test.
            client.rest = GetRequest(kHealthPath);
        } else if (i % 3 == 2) {
            ASSERT_TRUE(SendAll(fd, "POST /face/Check/checking HTTP/1.0\r\nContent-Length: 100000\r\n\r\n"));
            // The head is sent at once and the body trickles. Even all of rest is far short of the
            // 100,000 bytes announced.
            client.rest = "app_id=demo&app_key=key&img=" + std::string(1000, 'A');
        }
        clients.push_back(client);
    }
    // Six rounds half a second apart: each slow client sends six bytes, and in every round a
    // health check and a detection must still be answered.
    for (int round = 0; round < 6; ++round) {
        for (SlowClient& client : clients) {
            if (!client.rest.empty()) {
                SendAll(client.fd, client.rest.substr(0, 1));
                client.rest.erase(0, 1);
            }
        }
        EXPECT_EQ(Exchange(m_port, GetRequest(kHealthPath)).status, 200) << "round " << round;
        EXPECT_EQ(Detect(Bmp(8, 8, {10, 0, 0})).status, 200) << "round " << round;
        std::this_thread::sleep_for(500ms);
    }
    int held = 0;
    for (const SlowClient& client : clients) {
        // Looks without waiting. A slow client that was dropped shows the end of its stream here
        // and is not counted.
        held += ClosedByPeer(client.fd, 0ms) ? 0 : 1;
        close(client.fd);
    }
    EXPECT_EQ(held, 300) << "every slow client was held, none dropped";
}

TEST_F(Service, RequestHeadMustBeCompleteInTimeHoweverSlowlyItArrives) {
    ServiceLimits limits = TestLimits();
    limits.http.headDeadline = 2s;
    Start(std::nullopt, limits);
    // A fresh connection and one that has already had an answer, as the deadline has to start anew
    // with the next request.
    for (const bool afterAnAnswer : {false, true}) {
        SCOPED_TRACE(afterAnAnswer ? "the next request on a kept connection" : "a new connection");
        const int slow = Connect(m_port);
        ASSERT_GE(slow, 0);
        if (afterAnAnswer) {
            ASSERT_TRUE(SendAll(slow, kKeptHealth));
            // The first answer is read in full, so nothing is left over that could be taken for a
            // reaction to the slow head.
            ASSERT_EQ(ReadKeptReply(slow).status, 200);
        }
        // A byte every 300 ms never trips the idle time-out (1 s); the whole head would take 30 s.
        const std::string head = GetRequest(kHealthPath);
        bool closed = false;
        for (std::size_t i = 0; i < head.size() && !closed; ++i) {
            // ClosedByPeer also serves as the pause between bytes: it waits 300 ms and returns
            // sooner if the service closes.
            closed = !SendAll(slow, head.substr(i, 1)) || ClosedByPeer(slow, 300ms);
        }
        close(slow);
        EXPECT_TRUE(closed) << "the whole head was taken";
    }
}

struct HalfCloseCase {
    const char* what;
    std::string request;
    int status;
};

void PrintTo(const HalfCloseCase& c, std::ostream* os) {
    *os << c.what;
}

// Each kind of request gets its own service, together with the idle connections the test opens
// beside it.
class HalfClosing : public Service, public testing::WithParamInterface<HalfCloseCase> {};

// With other connections open: the library reads the end of a connection before it writes an answer
// whenever another connection keeps its loop busy.
TEST_P(HalfClosing, ClientThatEndsItsSendingSideStillGetsItsAnswer) {
    Start();
    std::vector<int> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(Connect(m_port));
        ASSERT_GE(others.back(), 0);
    }
    // Repeated because the outcome depends on whether the end of the stream is seen before or
    // after the answer is written, and one lucky attempt would prove nothing.
    for (int i = 0; i < 10; ++i) {
        const int fd = Connect(m_port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, GetParam().request));
        // Ends the sending side alone. The service reads an end of stream while the client can
        // still receive.
        shutdown(fd, SHUT_WR);
        const Reply reply = ReadReply(fd);
        close(fd);
        EXPECT_EQ(reply.status, GetParam().status) << "attempt " << i << ": " << reply.body;
    }
    for (const int fd : others) {
        close(fd);
    }
}

// The rows cover answers that come at once, one that has to pass through an engine, refusals and a
// connection that would otherwise be kept. The refused rows have statuses of their own, so any
// answer whatever will not do.
INSTANTIATE_TEST_SUITE_P(
    Service, HalfClosing,
    testing::Values(
        HalfCloseCase{"health", GetRequest(kHealthPath), 200},
        HalfCloseCase{"kept_connection", kKeptHealth, 200},
        HalfCloseCase{"detection",
                      Detection("app_id=demo&app_key=key&img=" + ImageField(Bmp(8, 8, {10, 0, 0}))), 200},
        HalfCloseCase{"refused_detection", Detection("app_id=demo&app_key=key"), 400},
        HalfCloseCase{"comparison", GetRequest(kCompare + "app_id=demo&app_key=key&face_id1=a&face_id2=b"),
                      404}),
    [](const testing::TestParamInfo<HalfCloseCase>& info) { return std::string(info.param.what); });

TEST_F(Service, FailedCredentialsFromOneAddressAreRefusedForAWhile) {
    ServiceLimits limits = TestLimits();
    limits.failedCredentials.failuresBeforePause = 3;
    limits.failedCredentials.firstPause = 30s; // nothing here waits for it to end
    Start(RequiredCredentials{"demo", "key"}, limits);
    const auto picture = Bmp(8, 8, {10, 0, 0});
    EXPECT_EQ(Detect(picture, "demo", "guess1").status, 401);
    // The second of three failures is a comparison. Detections and comparisons count together;
    // were they counted apart, neither would reach three. The unknown ids do not matter, as
    // credentials are looked at first.
    EXPECT_EQ(Compare("a", "b", "guess2").status, 401);
    EXPECT_EQ(Detect(picture, "demo", "guess3").status, 401);

    // The right pair too: the address must wait.
    const Reply refused = Detect(picture, "demo", "key");
    EXPECT_EQ(refused.status, 429);
    // Slightly less than 30 s is left by now. The header still says 30 because the rest is rounded
    // up.
    EXPECT_NE(refused.head.find("\r\nRetry-After: 30\r\n"), std::string::npos) << refused.head;
    EXPECT_NE(refused.body.find("\"error\""), std::string::npos) << refused.body;
    EXPECT_EQ(Compare("a", "b", "key").status, 429);
    // Neither the wrong guesses nor the right pair during the pause reached an engine.
    EXPECT_EQ(m_monitor.detections, 0);

    const std::string body = "app_id=demo&app_key=key&img=" + ImageField(picture);
    EXPECT_EQ(Exchange(m_port, PostRequest(kCheckPath, body), "127.0.0.2").status, 200) << "another address";
    EXPECT_EQ(Exchange(m_port, GetRequest(kHealthPath)).status, 200) << "no credentials needed";
}

TEST_F(Service, OneAddressHoldsOnlySoManyConnections) {
    ServiceLimits limits; // the real time-outs: the held connections stay
    limits.http.connectionsPerAddress = 3;
    Start(std::nullopt, limits);
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(Connect(m_port, "127.0.0.7"));
        ASSERT_GE(held.back(), 0);
        // An answer on a kept connection shows that the service has taken it.
        ASSERT_TRUE(SendAll(held.back(), kKeptHealth));
        ASSERT_EQ(ReadKeptReply(held.back()).status, 200);
    }
    const int extra = Connect(m_port, "127.0.0.7");
    ASSERT_GE(extra, 0);
    // The connect above can succeed all the same, because the system completes it before the
    // service looks at the address. The refusal shows as a close that follows.
    EXPECT_TRUE(ClosedByPeer(extra, 5000ms));
    close(extra);
    EXPECT_EQ(Exchange(m_port, GetRequest(kHealthPath), "127.0.0.8").status, 200) << "another address";
    for (const int fd : held) {
        // Turning the extra connection away must not cost the address one it already had.
        EXPECT_FALSE(ClosedByPeer(fd, 0ms));
    }

    close(held[0]);
    bool servedAgain = false;
    // The service learns of the close a little later, so an early attempt may still be turned
    // away. Fifty attempts 100 ms apart give it about five seconds.
    for (int attempt = 0; attempt < 50 && !servedAgain; ++attempt) {
        servedAgain = Exchange(m_port, GetRequest(kHealthPath), "127.0.0.7").status == 200;
        std::this_thread::sleep_for(servedAgain ? 0ms : 100ms);
    }
    EXPECT_TRUE(servedAgain) << "a place became free";
    close(held[1]);
    close(held[2]);
}

TEST_F(Service, BodiesHeldAtOnceAreBoundedInAll) {
    ServiceLimits limits; // the real time-outs: the stalled upload stays
    // Room for one detection of about 4 kB, but not beside the stalled upload: its 7,000 bytes
    // leave 1,192 free.
    limits.http.maxBufferedBodyBytes = 8192;
    Start(std::nullopt, limits);
    // The stalled upload. The body of a detection may reach the service before it does, and then the
    // upload is the one refused (answered or closed): it is made again until one is held.
    int hog = -1;
    const auto holdUpload = [&] {
        if (hog >= 0) {
            // Closes the former upload first, as two of them would compete for the same room.
            close(hog);
        }
        hog = Connect(m_port);
        return hog >= 0 &&
               SendAll(hog, "POST /face/Check/checking HTTP/1.0\r\nContent-Length: 20000\r\n\r\n" +
                                std::string(7000, 'a'));
    };
    ASSERT_TRUE(holdUpload());
    const auto picture = Bmp(32, 32, {10, 0, 0}); // about 3 kB, 4 kB once encoded
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 503; ++attempt) {
        pollfd watched{hog, POLLIN, 0};
        // The upload is incomplete, so anything readable on it is a refusal or a close, and a new
        // one has to take its place.
        if (poll(&watched, 1, 0) > 0) {
            ASSERT_TRUE(holdUpload());
        }
        status = Detect(picture).status;
        std::this_thread::sleep_for(status == 503 ? 0ms : 100ms);
    }
    EXPECT_EQ(status, 503) << "once the stalled upload holds most of the room";

    close(hog);
    // The room comes back once the service has noticed the close, so the same picture is sent
    // until it is accepted.
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = Detect(picture).status;
        std::this_thread::sleep_for(status == 200 ? 0ms : 100ms);
    }
    EXPECT_EQ(status, 200) << "once it has gone";
}

TEST_F(Service, StopAnswersTheDetectionsUnderWayFirst) {
    // Long enough for Stop to be called while the engine is still at work.
    m_monitor.delay = 500ms;
    Start();
    std::atomic<int> status{0};
    std::thread client([&] { status = Detect(Bmp(8, 8, {10, 0, 0})).status; });
    // Stopping before the request has reached the engine would test nothing, so this waits for up
    // to five seconds until a detection is running.
    for (int i = 0; i < 500 && m_monitor.running == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    Stop();
    client.join();
    EXPECT_EQ(status, 200);
}

TEST_F(Service, AnswersARequestWithoutASocket) {
    Start();
    const auto request = [](const char* method, const std::string& target, const std::string& body) {
        HttpRequest req;
        req.method = method;
        req.target = target;
        // Without a question mark find returns npos, and substr then gives the whole target.
        req.path = target.substr(0, target.find('?'));
        req.version = "HTTP/1.0";
        req.body = body;
        return req;
    };
    // Goes straight to Handle, past the socket and the parser, so the answers below are shown to
    // be made there. Start is still needed, as it builds the service.
    const HttpResponse detected = m_service->Handle(
        request("POST", kCheckPath, "app_id=demo&app_key=key&img=" + ImageField(Bmp(8, 8, {10, 0, 0}))));
    EXPECT_EQ(detected.status, 200) << detected.body;
    EXPECT_EQ(detected.body.rfind("{\"face_id\":\"", 0), 0u) << detected.body;
    // The credentials are in the target and the ids are missing, so 400 rather than 401 shows that
    // the query is read from the target.
    EXPECT_EQ(
        m_service->Handle(request("GET", std::string(kComparePath) + "?app_id=demo&app_key=key", "")).status,
        400);
    EXPECT_EQ(m_service->Handle(request("GET", "/other", "")).status, 404);
    // The exception has to be turned into an answer inside Handle: no server stands around this
    // call to catch it.
    EXPECT_EQ(m_service
                  ->Handle(request("POST", kCheckPath,
                                   "app_id=demo&app_key=key&img=" + ImageField(Bmp(4, 4, {0, 0, 255}))))
                  .status,
              500)
        << "an engine that throws";
}

TEST_F(Service, SecondServiceCannotTakeTheSamePort) {
    Start();
    FaceService second(*m_pool, m_store, *m_check);
    // If the system let both share the port, it would spread new connections over the two, so
    // binding has to fail.
    EXPECT_FALSE(second.Bind("127.0.0.1", m_port));
}

struct LoopbackCase {
    const char* host;
    bool loopback;
};

// The quotes keep an empty host visible in the output.
void PrintTo(const LoopbackCase& c, std::ostream* os) {
    *os << '"' << c.host << '"';
}

class Loopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(Loopback, OnlyLoopbackHostsCountAsLocal) {
    EXPECT_EQ(IsLoopbackHost(GetParam().host), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(Service, Loopback,
                         testing::Values(LoopbackCase{"127.0.0.1", true}, LoopbackCase{"127.1.2.3", true},
                                         LoopbackCase{"localhost", true}, LoopbackCase{"::1", true},
                                         LoopbackCase{"::ffff:127.0.0.1", true},
                                         LoopbackCase{"0.0.0.0", false}, LoopbackCase{"::", false},
                                         LoopbackCase{"192.168.1.10", false},
                                         LoopbackCase{"128.0.0.1", false}, LoopbackCase{"example.org", false},
                                         LoopbackCase{"", false}));

} // namespace

} // namespace ovrano::faced
