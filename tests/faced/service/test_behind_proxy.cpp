// The service behind the HAProxy front of the cluster demo (scripts/haproxy-front.cfg, the real
// haproxy): clients from several loopback addresses, some through the front and one straight to the
// service with a forged X-Forwarded-For. The front is trusted; each client must be counted apart.
#include "faced/service/ServiceFixture.h"
#include "faced/store/MemoryFaceStore.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// A TCP connection from a chosen loopback source address.
class Client {
public:
    Client(const char* from, int port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        m_connected = bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                      connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    ~Client() { close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(const std::string& bytes) {
        return m_connected &&
               send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The status of the answer read up to the end of the connection (within 10 s); 0 without one.
    int Status() {
        std::string text;
        char buffer[4096];
        pollfd ready{m_fd, POLLIN, 0};
        while (poll(&ready, 1, 10'000) == 1) {
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text.rfind("HTTP/1.", 0) == 0 && text.size() > 12 ? std::atoi(text.c_str() + 9) : 0;
    }

private:
    int m_fd;
    bool m_connected = false;
};

std::string Get(const std::string& target, const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: faces\r\nConnection: close\r\n" + extra + "\r\n";
}

std::string CompareTarget(const std::string& key) {
    return std::string(kComparePath) + "?app_id=demo&app_key=" + key + "&face_id1=" + std::string(32, 'a') +
           "&face_id2=" + std::string(32, 'b');
}

std::string DetectionHead(std::size_t bodyBytes) {
    return "POST " + std::string(kCheckPath) +
           " HTTP/1.1\r\nHost: faces\r\nConnection: close\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(bodyBytes) + "\r\n\r\n";
}

int Exchange(const char* from, int port, const std::string& request) {
    Client client(from, port);
    return client.Send(request) ? client.Status() : 0;
}

class BehindProxy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_STRNE(HAPROXY_PROGRAM, "") << "haproxy is not installed (scripts/setup.sh installs it)";
        ServiceLimits limits;
        limits.http.trustedProxies = {*ParseAddressRange("127.0.0.1")};
        m_service = std::make_unique<RunningService>(m_store, limits);
        m_frontPort = FreePort();
        const std::string replica = "127.0.0.1:" + std::to_string(m_service->Port());
        const std::string front = "127.0.0.1:" + std::to_string(m_frontPort);
        setenv("OVRANO_FRONT", front.c_str(), 1);
        setenv("OVRANO_REPLICA1", replica.c_str(), 1);
        setenv("OVRANO_REPLICA2", replica.c_str(), 1);
        m_front = std::make_unique<RunningChild>(HAPROXY_PROGRAM,
                                                 std::vector<std::string>{"-f", FRONT_CONFIG, "-db"});
        ASSERT_TRUE(m_front->Started());
        for (int i = 0; i < 100 && Exchange("127.0.0.1", m_frontPort, Get(kHealthPath)) != 200; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(Exchange("127.0.0.1", m_frontPort, Get(kHealthPath)), 200) << "the front did not start";
    }

    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    MemoryFaceStore m_store{100, std::chrono::seconds(60)};
    std::unique_ptr<RunningService> m_service;
    std::unique_ptr<RunningChild> m_front;
    int m_frontPort = 0;
};

TEST_F(BehindProxy, AGuesserIsPausedAloneAndAForgedHeaderCountsForItsSender) {
    // Ten wrong (empty) keys through the front pause the guesser...
    int paused = 0;
    for (int i = 0; i < 10; ++i) {
        paused += Exchange("127.0.0.2", m_frontPort, Get(CompareTarget(""))) == 429;
    }
    EXPECT_GE(paused, 5);
    // ...and not the honest client behind the same front, whose face ids are merely unknown.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Exchange("127.0.0.3", m_frontPort, Get(CompareTarget("key"))), 404);
    }
    // Straight to the service, the header names nobody: the forger pauses itself...
    const std::string forged = "X-Forwarded-For: 127.0.0.6\r\n";
    for (int i = 0; i < 10; ++i) {
        Exchange("127.0.0.4", m_service->Port(), Get(CompareTarget(""), forged));
    }
    EXPECT_EQ(Exchange("127.0.0.4", m_service->Port(), Get(CompareTarget("key"))), 429);
    // ...and neither the address it named nor the honest client.
    EXPECT_EQ(Exchange("127.0.0.6", m_frontPort, Get(CompareTarget("key"))), 404);
    EXPECT_EQ(Exchange("127.0.0.3", m_frontPort, Get(CompareTarget("key"), forged)), 404);
    // A client that forges the header through the front is still known by the address the front saw.
    for (int i = 0; i < 10; ++i) {
        Exchange("127.0.0.7", m_frontPort, Get(CompareTarget(""), "X-Forwarded-For: 127.0.0.8\r\n"));
    }
    EXPECT_EQ(Exchange("127.0.0.8", m_frontPort, Get(CompareTarget("key"))), 404);
    EXPECT_EQ(Exchange("127.0.0.7", m_frontPort, Get(CompareTarget("key"))), 429);
    const std::string log = m_service->Log();
    EXPECT_NE(log.find("127.0.0.3 GET"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.1 GET /face"), std::string::npos) << log;
}

TEST_F(BehindProxy, AClientInsideTheTrustedRangeCannotForgeANewAddressPerGuess) {
    // The front's own address is this client's too: the hop the front adds names it, whatever it sent.
    int paused = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string forged = "X-Forwarded-For: 127.0.2." + std::to_string(i + 1) + "\r\n";
        paused += Exchange("127.0.0.1", m_frontPort, Get(CompareTarget(""), forged)) == 429;
    }
    EXPECT_GE(paused, 5);
    EXPECT_EQ(Exchange("127.0.0.3", m_frontPort, Get(CompareTarget("key"))), 404);
}

TEST_F(BehindProxy, MoreUploadsThanOneAddressMayHoldAreAllAnswered) {
    // 40 clients, each from its own address, hold a detection half sent through the front, which holds
    // 40 connections to the service: more than one address may hold on its own.
    const std::string body = "app_id=demo&app_key=key&img=" + PictureField({90, 0, 0});
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        clients.push_back(std::make_unique<Client>(from.c_str(), m_frontPort));
        ASSERT_TRUE(clients.back()->Send(DetectionHead(body.size()) + body.substr(0, body.size() - 1)));
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Exchange("127.0.0.9", m_frontPort, Get(kHealthPath)), 200);
    int answered = 0;
    for (auto& client : clients) {
        client->Send(body.substr(body.size() - 1));
    }
    for (auto& client : clients) {
        answered += client->Status() == 200;
    }
    EXPECT_EQ(answered, 40);
}

TEST_F(BehindProxy, TheFiguresAreDeniedThroughTheFrontHoweverThePathIsWritten) {
    for (const char* path : {"/metrics", "/%6Detrics", "/metrics?x=1"}) {
        EXPECT_EQ(Exchange("127.0.0.2", m_frontPort, Get(path)), 403) << path;
    }
    EXPECT_EQ(Exchange("127.0.0.1", m_service->Port(), Get(kMetricsPath)), 200);
}

TEST_F(BehindProxy, OneSourceHoldsOnlySoManyConnectionsOfTheFront) {
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(std::make_unique<Client>("127.0.0.9", m_frontPort));
        ASSERT_TRUE(held.back()->Send("GET /health HTTP/1.1\r\n")); // and never the rest of the head
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Exchange("127.0.0.9", m_frontPort, Get(kHealthPath)), 0) << "a 33rd connection was taken";
    EXPECT_EQ(Exchange("127.0.0.10", m_frontPort, Get(kHealthPath)), 200);
}

// Both documented fronts pass HAProxy's own check: the demo's file, and the one of the deployment
// notes with a certificate of the test's own where the notes name the real one.
TEST(Fronts, PassHaproxysOwnCheck) {
    if (std::string(HAPROXY_PROGRAM).empty()) {
        GTEST_SKIP() << "haproxy is not installed";
    }
    const ChildOutcome demo =
        RunChild(HAPROXY_PROGRAM, {"-c", "-f", FRONT_CONFIG},
                 {"OVRANO_FRONT=127.0.0.1:1", "OVRANO_REPLICA1=127.0.0.1:2", "OVRANO_REPLICA2=127.0.0.1:3"});
    EXPECT_EQ(demo.status, 0) << demo.out << demo.err;

    std::ifstream notes(DEPLOY_NOTES);
    std::stringstream text;
    text << notes.rdbuf();
    const std::string all = text.str();
    const std::size_t section = all.find("## The proxy");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = all.find("```\n", section);
    const std::size_t close = all.find("```", open + 4);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
    std::string front = all.substr(open + 4, close - open - 4);

    const TempDir dir;
    const TestCertificateAuthority authority(dir.Path(), "front");
    const ServerCertificate certificate = authority.IssueServerCertificate("faces", "DNS:faces.example.org");
    std::ifstream cert(certificate.certFile);
    std::ifstream key(certificate.keyFile);
    std::stringstream pem;
    pem << cert.rdbuf() << key.rdbuf();
    const std::string pemText = pem.str();
    const std::string pemPath =
        dir.Write("faces.pem", std::vector<std::uint8_t>(pemText.begin(), pemText.end()));
    const std::string named = "/etc/haproxy/certs/faces.pem";
    ASSERT_NE(front.find(named), std::string::npos);
    front.replace(front.find(named), named.size(), pemPath);
    const std::string config = dir.Write("front.cfg", std::vector<std::uint8_t>(front.begin(), front.end()));
    const ChildOutcome documented = RunChild(HAPROXY_PROGRAM, {"-c", "-f", config});
    EXPECT_EQ(documented.status, 0) << documented.out << documented.err;
    EXPECT_NE(front.find("timeout http-request"), std::string::npos);
    EXPECT_NE(front.find("retry-on"), std::string::npos);
}

} // namespace

} // namespace ovrano::faced
