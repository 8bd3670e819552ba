// Figures of the Redis face store, against a redis-server that the benchmark starts on a free
// loopback port (without persistence):
//   - per request, what the Redis store adds over the in-memory store: detection and comparison
//     requests over HTTP to an in-process service whose engine answers at once, so that the store's
//     share is not lost in the detection time; and the store calls alone;
//   - comparisons per second of the ovrano-faced program with one and with two replicas sharing the
//     store (needs the face-api files, which the program loads at start);
//   - Redis's memory per 1000 faces.
// Usage: ovrano-faced-store-bench [--service PATH_TO_OVRANO_FACED]
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/service/FaceService.h"
#include "faced/store/MemoryFaceStore.h"
#include "faced/store/RedisFaceStore.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Main starts a redis-server child, retries until the store can connect to it, and then runs its
// stages in order: request times with either store, the store calls alone, memory growth, and
// comparisons through one and two replica processes. TimeRequests runs a FaceService on a thread
// of this process, while the last stage talks to separate programs. The stages share one Redis,
// and the face ids gathered from the bare store calls are the ones the replicas are later asked to
// compare, so their order matters.
extern char** environ;

namespace ovrano::faced {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::FreePort;
using bench::Median;
using bench::UsSince;

// A child process with its output silenced; SIGTERM when the object goes.
class Child : public bench::ChildProcess {
public:
    explicit Child(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment = {})
        : ChildProcess(std::move(args), extraEnvironment, true) {}
};

// Tries with a new client every 50 ms until the path answers 200. The limit is checked only
// between tries, so the last request may run past it.
bool WaitForHttp(int port, const std::string& path, std::chrono::seconds limit) {
    const auto giveUp = Clock::now() + limit;
    while (Clock::now() < giveUp) {
        httplib::Client client("127.0.0.1", port);
        if (const auto reply = client.Get(path); reply && reply->status == 200) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Stands in for detection at almost no cost: it reports the whole picture as one face with score
// 1.0 and computes nothing from the pixels but one number.
class InstantEngine : public FaceEngine {
public:
    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        return {DetectedFace{FaceBox{0, 0, image.width, image.height}, 1.0}};
    }
    DescriptorKind Describer() const override { return DescriptorKind::kDlib; }
    FaceDescriptor Describe(const RgbImage& image, const DetectedFace&) override {
        FaceDescriptor descriptor{DescriptorKind::kDlib,
                                  std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
        // The rest of the vector stays zero. The grey test picture has 90 in every byte, which
        // gives 0.9 here; the picture must have at least one byte.
        descriptor.values[0] = image.pixels[0] / 100.0f;
        return descriptor;
    }
};

// Medians, in microseconds, over the rounds of one TimeRequests call.
struct RequestTimes {
    double detectUs = 0;
    double compareUs = 0;
};

// Sends a detection and then a comparison in each round over one kept-alive connection, and stops
// at the first failure, so the medians then cover only the rounds so far. The store belongs to the
// caller and keeps its faces after the call.
RequestTimes TimeRequests(FaceStore& store, int rounds) {
    std::vector<std::unique_ptr<FaceEngine>> engines;
    engines.push_back(std::make_unique<InstantEngine>());
    EnginePool pool(std::move(engines));
    const CredentialCheck check(std::nullopt);
    // Every face here comes from one address: no bound on the face ids it holds.
    ServiceLimits limits;
    limits.facesPerAddress = 0;
    FaceService service(pool, store, check, limits);
    // Port 0 lets the system choose a free port. Binding happens before the serving thread starts,
    // so the number is known when the client is built.
    const int port = *service.Bind("127.0.0.1", 0);
    std::thread serving([&service] { service.Serve(); });

    // An 8 x 8 grey BMP: the smallest picture the service decodes quickly.
    const bench::Bytes grey(8 * 8 * 3, 90);
    const std::string body = bench::DetectionBody(bench::BmpOfPixels(grey.data(), 8, 8, 3));
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    // Without it the client's head and body, sent apart, wait for the delayed ACK (40 ms).
    client.set_tcp_nodelay(true);
    std::vector<double> detect, compare;
    std::string lastId;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        const auto reply = client.Post(kCheckPath, body, "application/x-www-form-urlencoded");
        detect.push_back(UsSince(start));
        if (!reply || reply->status != 200) {
            std::printf("  detection failed: %d\n", reply ? reply->status : 0);
            break;
        }
        // The searched text is 11 characters long, so the id begins 11 after its start, and the
        // next 32 characters are taken as the id.
        const std::string id = reply->body.substr(reply->body.find("\"face_id\":\"") + 11, 32);
        start = Clock::now();
        // Compares the new face with that of the round before. The first round has no earlier face
        // and compares the new one with itself.
        const auto compared =
            client.Get(std::string(kComparePath) + "?app_id=bench&app_key=bench&face_id1=" + id +
                       "&face_id2=" + (lastId.empty() ? id : lastId));
        compare.push_back(UsSince(start));
        if (!compared || compared->status != 200) {
            std::printf("  comparison failed: %d\n", compared ? compared->status : 0);
            break;
        }
        lastId = id;
    }
    // Serve has to return before the join can finish, and the thread must be joined before service
    // goes out of scope, because it holds a reference to it.
    service.Stop();
    serving.join();
    return {Median(detect), Median(compare)};
}

// Asks Redis for its memory use over a plain socket, and returns -1 when it cannot connect or the
// field is absent. Only the port of the address is used; the host is always loopback.
long long UsedMemory(const RedisAddress& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(address.port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        // QUIT makes Redis close the connection after the answer, which ends the read loop below
        // without any parsing of the reply's length.
        const std::string request = "INFO memory\r\nQUIT\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    // The colon belongs to the search: without it, longer names such as used_memory_human could
    // match too. The text is 12 characters long, and stoll stops at the line end after the digits.
    const std::size_t at = reply.find("used_memory:");
    return at == std::string::npos ? -1 : std::stoll(reply.substr(at + 12));
}

// Runs eight clients that each send their next request as soon as the last is answered, and
// returns the successful ones per second. Neither ports nor ids may be empty, since both sizes are
// used as divisors.
double ComparisonsPerSecond(const std::vector<int>& ports, const std::vector<std::string>& ids,
                            std::chrono::seconds duration) {
    constexpr int kClients = 8;
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // c is captured by value because the loop changes it while the threads start. With two
        // ports the even clients go to the first and the odd ones to the second, four each.
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", ports[static_cast<std::size_t>(c) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (std::size_t i = static_cast<std::size_t>(c); !stop; ++i) {
                const std::string& a = ids[i % ids.size()];
                // For i = 3 this pairs ids 3 and 22. With 2000 ids the two positions always
                // differ, because their distance 6i + 1 is odd and so no multiple of 2000.
                const std::string& b = ids[(i * 7 + 1) % ids.size()];
                const auto reply = client.Get(std::string(kComparePath) +
                                              "?app_id=bench&app_key=bench&face_id1=" + a + "&face_id2=" + b);
                (reply && reply->status == 200 ? done : failed)++;
            }
        });
    }
    std::this_thread::sleep_for(duration);
    // Each client sees the flag only after its current request, so the joins wait for at most one
    // request per client.
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    if (failed > 0) {
        std::printf("  (%ld comparisons failed)\n", failed.load());
    }
    // 40000 successes in 5 s give 8000 per second; failures are reported above but not counted in
    // the rate.
    return static_cast<double>(done) / static_cast<double>(duration.count());
}

// A missing redis-server, a missing service program or a replica that does not come up ends the
// run with 0, as something that cannot be measured here. A Redis that was started but cannot be
// reached, or a failed Add in the timed loop, gives 1.
int Main(int argc, char** argv) {
    std::string program = (std::filesystem::path(argv[0]).parent_path() / "ovrano-faced").string();
    if (argc == 3 && std::string(argv[1]) == "--service") {
        program = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: ovrano-faced-store-bench [--service PATH_TO_OVRANO_FACED]\n");
        return 2;
    }
    // The in-process services log every request; the figures go to standard output.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        return 1;
    }
    const std::string redisProgram = "/usr/bin/redis-server";
    if (access(redisProgram.c_str(), X_OK) != 0) {
        std::printf("redis-server is not installed; nothing to measure\n");
        return 0;
    }
    const int redisPort = FreePort();
    // Declared before the store and the replicas, so it is destroyed after them and Redis outlives
    // everything that talks to it.
    Child redis({redisProgram, "--bind", "127.0.0.1", "--port", std::to_string(redisPort), "--save", "",
                 "--appendonly", "no"});
    RedisStoreOptions options;
    options.address = *ParseRedisUrl("redis://127.0.0.1:" + std::to_string(redisPort));
    std::unique_ptr<RedisFaceStore> redisStore;
    // The new process needs a moment before it accepts connections: up to 100 tries with 50 ms
    // between them, about 5 s plus the time of the tries themselves.
    for (int i = 0; i < 100 && !redisStore; ++i) {
        auto opened = RedisFaceStore::Open(options);
        if (opened) {
            redisStore = std::move(*opened);
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    if (!redisStore) {
        std::printf("redis-server did not start\n");
        return 1;
    }

    std::printf("store latency per request (median over 1000 rounds, keep-alive HTTP on loopback):\n");
    MemoryFaceStore memoryStore(100000, 1h);
    // The result is dropped; these rounds keep first-use costs of this process out of the memory
    // figures, which would otherwise make the share added by Redis look smaller.
    TimeRequests(memoryStore, 200); // warm-up
    const RequestTimes memory = TimeRequests(memoryStore, 1000);
    const RequestTimes inRedis = TimeRequests(*redisStore, 1000);
    std::printf("  detection:  memory %.0f us, redis %.0f us, added %.0f us\n", memory.detectUs,
                inRedis.detectUs, inRedis.detectUs - memory.detectUs);
    std::printf("  comparison: memory %.0f us, redis %.0f us, added %.0f us\n", memory.compareUs,
                inRedis.compareUs, inRedis.compareUs - memory.compareUs);

    // This one record is stored again and again by both loops below, so the faces differ only in
    // their ids.
    FaceRecord record;
    record.descriptor = {DescriptorKind::kDlib, std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    record.descriptor.values[0] = 0.5f;
    record.imageWidth = 640;
    record.imageHeight = 480;
    std::vector<double> adds, finds;
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        auto start = Clock::now();
        const auto id = redisStore->Add(record);
        adds.push_back(UsSince(start));
        if (!id) {
            std::printf("  add failed: %s\n", id.Error().c_str());
            return 1;
        }
        ids.push_back(*id);
        start = Clock::now();
        // Asks for the newest face and one from the middle of the list. In the first two rounds
        // both are the same id; from the third on, with ids[1] of three, they differ.
        const auto found = redisStore->Find({*id, ids[ids.size() / 2]});
        finds.push_back(UsSince(start));
    }
    std::printf("  store calls alone: Add median %.0f us, Find of two faces median %.0f us\n", Median(adds),
                Median(finds));

    // The faces stored earlier are part of both readings, so they cancel out in the difference.
    const long long before = UsedMemory(options.address);
    for (int i = 0; i < 10000; ++i) {
        if (!redisStore->Add(record)) {
            break;
        }
    }
    const long long after = UsedMemory(options.address);
    // Dividing by 10 brings 10000 faces down to 1000: a growth of 10240000 bytes prints as 1000
    // kB.
    std::printf("redis memory per 1000 faces: %.0f kB (used_memory %lld -> %lld bytes for 10000 faces)\n",
                static_cast<double>(after - before) / 10.0 / 1024.0, before, after);

    if (access(program.c_str(), X_OK) != 0) {
        std::printf("comparisons per second: %s not found\n", program.c_str());
        return 0;
    }
    // Both replicas get the same store address as this process, so they find the ids that were
    // added here, and either replica can answer for any of them.
    const std::string store = "OVRANO_FACED_STORE=redis://127.0.0.1:" + std::to_string(redisPort);
    std::vector<int> ports;
    std::vector<std::unique_ptr<Child>> replicas;
    for (int r = 0; r < 2; ++r) {
        // The loop waits for each replica to answer before it asks for the next port, so the first
        // port is already in use by then.
        ports.push_back(FreePort());
        replicas.push_back(std::make_unique<Child>(
            std::vector<std::string>{program, "--listen", "127.0.0.1:" + std::to_string(ports.back()),
                                     "--engines", "1", "--faces-per-address", "0"},
            std::vector<std::string>{store}));
        if (!WaitForHttp(ports.back(), kHealthPath, 60s)) {
            std::printf("comparisons per second: %s did not start (are the face-api files fetched?)\n",
                        program.c_str());
            return 0;
        }
    }
    std::printf("comparisons per second (8 keep-alive clients, 5 s, %zu faces; this machine has %u cores):\n",
                ids.size(), std::thread::hardware_concurrency());
    // The second replica is already running but idle in this measurement. Clients, Redis and
    // replicas share the machine, so the gain from two replicas depends on the core count printed
    // above.
    std::printf("  one replica:  %.0f/s\n", ComparisonsPerSecond({ports[0]}, ids, 5s));
    std::printf("  two replicas: %.0f/s\n", ComparisonsPerSecond(ports, ids, 5s));
    return 0;
}

} // namespace

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}
