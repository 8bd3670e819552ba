// Figures of the face service facing slow and idle clients: it starts ovrano-faced on 127.0.0.1, opens
// many connections that stay idle or send their request head or body a byte a second (spread over
// several loopback addresses, within the service's limit per address), and meanwhile measures how
// quickly /health and a real detection answer, how many connections the service holds, and its memory.
// Usage: ovrano-faced-load [--connections N] [--service PATH_TO_OVRANO_FACED] [--photo JPEG]
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/service/FaceService.h"
#include "platform/FileSystem.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::MsSince;
using bench::Stats;

// Below the service's default limit per address.
constexpr int kConnectionsPerSource = 30;

// Main launches the service as a child, polls it until the health path answers 200, warms it up,
// takes a baseline and then calls Measure once for each Kind against that same process. Measure
// opens its clients through Connect, hands them to a drip thread and probes from its own thread
// through Exchange, which uses a fresh connection for each probe. Both threads read the vector of
// clients, so it must not grow or shrink while the drip thread runs, and the descriptors stay open
// until that thread has been joined.
int Connect(int port, const std::string& source) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds a blocking recv on this socket, so that a probe whose answer does not come ends
    // instead of hanging the benchmark.
    const timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The status of one HTTP/1.0 exchange on a new connection; 0 when there was no answer within 10 s.
int Exchange(int port, const std::string& request) {
    const int fd = Connect(port, "127.0.0.1");
    if (fd < 0) {
        return 0;
    }
    bench::SendAll(fd, request);
    const std::string reply = bench::ReceiveAll(fd);
    close(fd);
    // In "HTTP/1.1 200 OK" the first nine characters are the version and a space, so the three at
    // offset 9 are "200". The length test keeps substr within the reply when it was cut short.
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

// Tells without blocking whether the peer has closed. With nothing to read the connection counts
// as open; otherwise a recv of 0 bytes means an orderly close, and an error other than "would
// block" means the connection is gone. MSG_PEEK leaves the byte in place, so Measure can ask about
// the same client twice.
bool StillOpen(int fd) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0) {
        return true;
    }
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The service as a child process with its log silenced; ended by SIGTERM when the object goes.
class ServiceProcess : public bench::ChildProcess {
public:
    // Every face here comes from one address: no bound on the face ids it holds.
    ServiceProcess(const std::string& program, int port)
        : ChildProcess(
              {program, "--listen", "127.0.0.1:" + std::to_string(port), "--faces-per-address", "0"}) {}

    // MB of VmRSS.
    double RssMb() const { return static_cast<double>(bench::StatusKb("VmRSS", Pid())) / 1024.0; }
};

using bench::FreePort;

// HTTP/1.0 without a keep-alive header lets the server close after its reply, and that close marks
// the end of the answer for the reader.
std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// The body must already be form-encoded: it goes out unchanged, and its size in bytes becomes the
// Content-Length.
std::string Post(const std::string& body) {
    return std::string("POST ") + kCheckPath +
           " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The order matters: Measure turns i % 3 into a Kind, so the three real behaviours must keep the
// values 0, 1 and 2, with Mixed after them.
enum class Kind { Idle, Head, Body, Mixed };

const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Idle:
        return "idle";
    case Kind::Head:
        return "sending their head a byte a second";
    case Kind::Body:
        return "sending their body a byte a second";
    case Kind::Mixed:
        return "a third of each";
    }
    return "";
}

// One slow connection. It has no destructor, so Measure must close fd itself.
struct SlowClient {
    int fd = -1;
    Kind kind = Kind::Idle;
    // What is still to be sent, a byte at a time; empty for an idle client, which the drip thread
    // then skips. Once that thread runs, it alone touches this field, so no lock is needed.
    std::string rest;
};

// Opens the slow clients, probes while they hold their connections, and prints the figures.
void Measure(int port, Kind kind, int count, const std::string& detection, const ServiceProcess& service) {
    std::vector<SlowClient> clients;
    const auto opened = Clock::now();
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i / kConnectionsPerSource);
        SlowClient client;
        client.fd = Connect(port, source);
        if (client.fd < 0) {
            ++refused;
            continue;
        }
        // In a mixed run client 4 gets 4 % 3 = 1, which is Head. The clients themselves hold one
        // of the three real kinds, so the later tests on client.kind need no case for Mixed.
        client.kind = kind == Kind::Mixed ? static_cast<Kind>(i % 3) : kind;
        if (client.kind == Kind::Head) {
            // A complete request of 34 bytes plus the path, so at a byte a second it is still
            // unfinished when the head deadline is checked at 12 s.
            client.rest = Get(kHealthPath);
        } else if (client.kind == Kind::Body) {
            const std::string head =
                std::string("POST ") + kCheckPath + " HTTP/1.0\r\nContent-Length: 100000\r\n\r\n";
            // The head goes out at once, so that only the body is slow. It announces 100000 bytes
            // while rest holds 1029, about 17 minutes of dripping, so the request stays incomplete
            // for the whole measurement.
            send(client.fd, head.data(), head.size(), MSG_NOSIGNAL);
            client.rest = "app_id=load&app_key=load&img=" + std::string(1000, 'A');
        }
        clients.push_back(std::move(client));
    }
    const double openMs = MsSince(opened);

    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            for (SlowClient& client : clients) {
                if (!client.rest.empty()) {
                    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a
                    // SIGPIPE that would end the benchmark, and MSG_DONTWAIT keeps one full socket
                    // from delaying the other clients. The byte is dropped whatever the result.
                    send(client.fd, client.rest.data(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    client.rest.erase(0, 1);
                }
            }
            // The second between two bytes is split into ten short sleeps, so the join below waits
            // about 100 ms at most for a sleeping thread.
            for (int i = 0; i < 10 && dripping; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });

    Stats health;
    Stats detect;
    int failures = 0;
    // About 6 s in all, within the service's 10 s for a request head.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 10; ++i) {
            const auto start = Clock::now();
            failures += Exchange(port, Get(kHealthPath)) == 200 ? 0 : 1;
            // A failed probe is timed as well, so one that waits out the receive timeout shows in
            // the maximum.
            health.Add(MsSince(start));
            std::this_thread::sleep_for(50ms);
        }
        const auto start = Clock::now();
        failures += Exchange(port, Post(detection)) == 200 ? 0 : 1;
        detect.Add(MsSince(start));
    }
    // Counted before the wait for the head deadline, together with the memory and the elapsed
    // time, so that the three printed figures belong to the same moment.
    int held = 0;
    for (const SlowClient& client : clients) {
        held += StillOpen(client.fd) ? 1 : 0;
    }
    const double rss = service.RssMb();
    const double heldAfterMs = MsSince(opened);

    // The head deadline: 12 s after they began, no client still sending its head may be held.
    int headsHeld = 0;
    if (kind == Kind::Head || kind == Kind::Mixed) {
        // The drip thread goes on sending during this wait, so the heads are cut off while they
        // are still making progress, not for being silent.
        std::this_thread::sleep_until(opened + 12s);
        for (const SlowClient& client : clients) {
            headsHeld += client.kind == Kind::Head && StillOpen(client.fd) ? 1 : 0;
        }
    }
    // The thread must be joined before the descriptors are closed; otherwise it could send into a
    // number that the system has already given to another connection.
    dripping = false;
    drip.join();
    for (const SlowClient& client : clients) {
        close(client.fd);
    }

    std::printf("%d connections %s (opened in %.0f ms, %d refused):\n", count, Name(kind), openMs, refused);
    std::printf("  held by the service after %.1f s: %d; service RSS %.1f MB\n", heldAfterMs / 1000, held,
                rss);
    std::printf("  /health: median %.2f ms, p90 %.1f ms, max %.1f ms (%zu probes)\n", health.Quantile(0.5),
                health.Quantile(0.9), health.Quantile(1.0), health.Count());
    std::printf(
        "  detection of the sample photo: median %.0f ms, max %.0f ms (%zu probes); %d probes failed\n",
        detect.Quantile(0.5), detect.Quantile(1.0), detect.Count(), failures);
    if (kind == Kind::Head || kind == Kind::Mixed) {
        std::printf("  still sending their head and held 12 s after they began: %d\n", headsHeld);
    }
    std::fflush(stdout);
}

} // namespace

// Returns 2 for an unknown option and 1 when the photo cannot be read or the service does not come
// up. Failed probes are only printed and leave the result at 0.
int Main(int argc, char** argv) {
    int count = 1000;
    std::string program = ExecutableFolder(DefaultFileSystem()) + "/ovrano-faced";
    std::string photo = (fs::path(OVRANO_MODEL_DIR) / "demo" / "sample1.jpg").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--connections") {
            // atoi gives 0 for text that is not a number, which the clamp raises to 1; 50000
            // becomes 20000.
            count = std::clamp(std::atoi(argv[i + 1]), 1, 20000);
        } else if (arg == "--service") {
            program = argv[i + 1];
        } else if (arg == "--photo") {
            photo = argv[i + 1];
        } else {
            std::fprintf(stderr,
                         "usage: ovrano-faced-load [--connections N] [--service PATH] [--photo JPEG]\n");
            return 2;
        }
    }
    // Each client costs a descriptor here and another in the service. The soft limit is raised
    // before the child is started because a child inherits it, so both sides gain.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const auto bytes = ReadFileBytes(photo);
    if (!bytes) {
        std::fprintf(stderr, "ovrano-faced-load: cannot read %s (run scripts/fetch-model.sh)\n",
                     photo.c_str());
        return 1;
    }
    const std::string detection = bench::DetectionBody(*bytes, "load");

    const int port = FreePort();
    const ServiceProcess service(program, port);
    if (!service.Started()) {
        std::fprintf(stderr, "ovrano-faced-load: cannot start %s\n", program.c_str());
        return 1;
    }
    const auto started = Clock::now();
    // While nothing listens yet, Exchange gets no connection and returns 0, so the loop simply
    // tries again. On giving up, the return destroys the service object, which ends the child.
    while (Exchange(port, Get(kHealthPath)) != 200) {
        if (MsSince(started) > 60'000) {
            std::fprintf(stderr, "ovrano-faced-load: the service did not answer within 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    Exchange(port, Post(detection)); // warms the engine up

    // The baseline takes 50 health probes and 5 detections, the same numbers as one call of
    // Measure, so the medians rest on equally many samples.
    Stats health;
    Stats detect;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        Exchange(port, Get(kHealthPath));
        health.Add(MsSince(start));
    }
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        Exchange(port, Post(detection));
        detect.Add(MsSince(start));
    }
    std::printf("without slow clients: /health median %.2f ms, max %.1f ms; detection of %s (%zu kB) median "
                "%.0f ms, max %.0f ms; service RSS %.1f MB\n",
                health.Quantile(0.5), health.Quantile(1.0), fs::path(photo).filename().c_str(),
                bytes->size() / 1024, detect.Quantile(0.5), detect.Quantile(1.0), service.RssMb());
    std::fflush(stdout);
    // The runs follow each other on one service process, so its memory figure in a later run
    // includes whatever it kept from the earlier ones.
    for (const Kind kind : {Kind::Idle, Kind::Head, Kind::Body, Kind::Mixed}) {
        Measure(port, kind, count, detection, service);
        // The service notices the closed connections.
        std::this_thread::sleep_for(1s);
    }
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}
