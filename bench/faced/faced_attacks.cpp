// Figures of the face service under costly pictures: it starts ovrano-faced on 127.0.0.1 and, for each
// attack, has eight connections from one address send the same costly picture again and again while
// honest clients from other addresses detect a sample photo and compare two kept faces; the last attack
// is an upload over the service's body limit. Per attack it prints the honest answers (200 of those
// sent), the comparisons' p50 and p99, the detections' p50 and p99, and what the attacker got. Before,
// the processor time of decoding each costly picture alone. Every loop is bounded by --seconds per
// attack (default 15); all traffic stays on loopback.
// Usage: ovrano-faced-attacks [--service PATH_TO_OVRANO_FACED] [--photo JPEG] [--seconds N] [--engines N]
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/service/Routes.h"
#include "payload/image/Decode.h"
#include "platform/FileSystem.h"
#include "platform/JsonPtr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace fs = std::filesystem;
using bench::Bytes;
using bench::Clock;
using bench::MsSince;
using bench::Stats;
using namespace std::chrono_literals;

namespace {

struct Reply {
    int status = 0; // 0: no answer within 30 s
    std::string body;
};

// One HTTP/1.0 exchange on a new connection from `source`, an address of 127.0.0.0/8.
Reply Exchange(int port, const std::string& source, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each wait for data, so that a service that stalls under an attack cannot hold a
    // client thread, and with it the join in Measure, for good.
    const timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Reply reply;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The reply still has status 0 here, so a failed connection is counted like a missing
        // answer.
        close(fd);
        return reply;
    }
    bench::SendAll(fd, request);
    const std::string all = bench::ReceiveAll(fd);
    close(fd);
    // In "HTTP/1.1 200 OK" the code stands at positions 9 to 11; the length test makes sure that
    // they exist before they are read.
    if (all.rfind("HTTP/1.", 0) == 0 && all.size() > 12) {
        reply.status = std::stoi(all.substr(9, 3));
        // The body starts after the blank line that ends the headers. A reply cut off before it
        // keeps its status but has an empty body.
        const std::size_t end = all.find("\r\n\r\n");
        reply.body = end == std::string::npos ? "" : all.substr(end + 4);
    }
    return reply;
}

// A whole request as one string, built by hand so that it can be sent from a bound socket and
// reused unchanged by many threads.
std::string Post(const std::string& body) {
    return std::string("POST ") + kCheckPath +
           " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// Empty when the body is not JSON or holds no face_id string: cJSON's getters accept the null that
// a failed parse gives. The text is copied into the result before the parsed tree is freed.
std::string FaceId(const std::string& body) {
    const JsonPtr json(cJSON_Parse(body.c_str()));
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(json.get(), "face_id");
    return cJSON_IsString(id) ? id->valuestring : "";
}

// A progressive JPEG of 520 scans: a flat picture of 2000 x 2000 whose last scan is repeated.
Bytes ManyScans() {
    // One flat colour leaves next to nothing to encode, so a scan takes few bytes and hundreds of
    // them fit into a small file.
    const Bytes grey(2000 * 2000 * 3, 128);
    Bytes jpeg = bench::JpegOfPixels(grey.data(), 2000, 2000, 3, 90, TJSAMP_420, TJFLAG_PROGRESSIVE);
    const Bytes sos = {0xFF, 0xDA};
    // The last start-of-scan marker. It cannot be found by chance inside the compressed data,
    // where JPEG writes a zero byte after each 0xFF.
    const auto last = std::find_end(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
    // From that marker up to the two bytes of the end-of-image marker. It is a copy, so the growth
    // of the file below does not disturb it.
    const Bytes scan(last, jpeg.end() - 2);
    // The size decides when to stop, so the number of scans follows from the length of one. Each
    // copy goes in front of the end marker, which stays last.
    while (jpeg.size() < 254'000) {
        jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    }
    return jpeg;
}

// 40 MP (7300 x 5475, just within the service's limit) of noise or of one colour.
Bytes FortyMegapixels(bool noise, bool png, int quality = 40) {
    // 7300 x 5475 is 39,967,500 pixels, about 120 MB as raw RGB.
    constexpr int kWidth = 7300;
    constexpr int kHeight = 5475;
    Bytes pixels(static_cast<std::size_t>(kWidth) * kHeight * 3, 200);
    if (noise) {
        // Noise is the costly case for JPEG, with almost nothing to leave out. The fixed seed
        // makes the same picture each run.
        std::mt19937 random(7);
        for (auto& value : pixels) {
            value = static_cast<std::uint8_t>(random());
        }
    }
    // The quality has an effect on the JPEG only; a higher one makes the upload larger for the
    // same number of pixels.
    return png ? bench::PngOfPixels(pixels.data(), kWidth, kHeight, 3)
               : bench::JpegOfPixels(pixels.data(), kWidth, kHeight, 3, quality);
}

// Processor time of the calling thread alone, so waiting for a CPU is not counted. Only the
// difference of two calls on one thread means anything.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Attack {
    const char* name;
    Bytes picture; // empty: no attack
};

// Shared by all client threads of one attack. They write under the mutex; the summary reads
// without it, after every thread has been joined.
struct Outcome {
    std::mutex mutex;
    Stats detections;
    Stats comparisons;
    int detectionsSent = 0;
    int detectionsAnswered = 0;
    int comparisonsSent = 0;
    int comparisonsAnswered = 0;
    // Answers by HTTP status, with 0 for exchanges that brought none.
    std::map<int, int> attacker;
};

void Measure(int port, const Attack& attack, const std::string& honestBody, const std::string& compare,
             std::chrono::seconds length) {
    Outcome outcome;
    std::atomic<bool> stop{false};
    // Encoded once and shared read-only, so the attacking threads spend their time sending and not
    // on building the request.
    const std::string attackRequest =
        attack.picture.empty() ? "" : Post(bench::DetectionBody(attack.picture));
    const std::string honestRequest = Post(honestBody);
    std::vector<std::thread> threads;
    // An empty request starts no thread at all, which makes the "no attack" run a baseline with
    // honest clients only.
    for (int i = 0; i < 8 && !attackRequest.empty(); ++i) {
        threads.emplace_back([&] {
            while (!stop) {
                // The exchange is over before the lock is taken, so the eight connections really
                // overlap.
                const int status = Exchange(port, "127.0.0.2", attackRequest).status;
                const std::lock_guard lock(outcome.mutex);
                ++outcome.attacker[status];
            }
        });
    }
    for (const char* source : {"127.0.0.3", "127.0.0.4"}) {
        // The address is captured by value, as the loop variable changes while the thread is still
        // running.
        threads.emplace_back([&, source] {
            while (!stop) {
                const auto start = Clock::now();
                const int status = Exchange(port, source, honestRequest).status;
                // Taken before the lock, so waiting for other threads is not counted as time of
                // the service. Failed exchanges are timed too, so timeouts show up in the p99.
                const double ms = MsSince(start);
                const std::lock_guard lock(outcome.mutex);
                ++outcome.detectionsSent;
                outcome.detectionsAnswered += status == 200;
                outcome.detections.Add(ms);
            }
        });
    }
    for (const char* source : {"127.0.0.5", "127.0.0.6"}) {
        threads.emplace_back([&, source] {
            while (!stop) {
                const auto start = Clock::now();
                const int status = Exchange(port, source, Get(compare)).status;
                const double ms = MsSince(start);
                const std::lock_guard lock(outcome.mutex);
                ++outcome.comparisonsSent;
                outcome.comparisonsAnswered += status == 200;
                outcome.comparisons.Add(ms);
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    std::this_thread::sleep_for(length);
    // Looked at between exchanges, so every request under way is still finished and counted, and a
    // run may last longer than the length asked for.
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string attacker;
    for (const auto& [status, count] : outcome.attacker) {
        // Written as count x status in the order of the statuses: 12 answers with 200 and 300 with
        // 429 print as "12x200 300x429".
        attacker += " " + std::to_string(count) + "x" + std::to_string(status);
    }
    std::printf("%-34s honest detections %d/%d (p50 %.0f ms, p99 %.0f ms); comparisons %d/%d (p50 %.1f ms, "
                "p99 %.1f ms); attacker:%s\n",
                attack.name, outcome.detectionsAnswered, outcome.detectionsSent, outcome.detections.Median(),
                outcome.detections.Quantile(0.99), outcome.comparisonsAnswered, outcome.comparisonsSent,
                outcome.comparisons.Median(), outcome.comparisons.Quantile(0.99),
                attacker.empty() ? " none" : attacker.c_str());
    // Shows each line as soon as its attack is over, also when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace

int Main(int argc, char** argv) {
    std::string program = ExecutableFolder(DefaultFileSystem()) + "/ovrano-faced";
    std::string photo = (fs::path(OVRANO_MODEL_DIR) / "demo" / "sample1.jpg").string();
    std::string engines;
    int seconds = 15;
    // Every option takes a value, so the arguments are read two at a time.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--service") {
            program = argv[i + 1];
        } else if (arg == "--photo") {
            photo = argv[i + 1];
        } else if (arg == "--seconds") {
            // Text that is not a number reads as 0 and so becomes 1 second.
            seconds = std::clamp(std::atoi(argv[i + 1]), 1, 300);
        } else if (arg == "--engines") {
            engines = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: ovrano-faced-attacks [--service PATH] [--photo JPEG] [--seconds N] "
                                 "[--engines N]\n");
            return 2;
        }
    }
    const auto bytes = ReadFileBytes(photo);
    if (!bytes) {
        std::fprintf(stderr, "ovrano-faced-attacks: cannot read %s (run scripts/fetch-model.sh)\n",
                     photo.c_str());
        return 1;
    }
    std::vector<Attack> attacks;
    // First, so that the lines after it can be held against undisturbed figures.
    attacks.push_back({"no attack", {}});
    attacks.push_back({"progressive JPEG of 520 scans", ManyScans()});
    attacks.push_back({"40 MP noise JPEG", FortyMegapixels(true, false)});
    attacks.push_back({"40 MP one-colour PNG", FortyMegapixels(false, true)});
    // 35 MB: refused on its Content-Length, and its bytes read and dropped.
    attacks.push_back({"upload over the body limit", FortyMegapixels(true, false, 90)});
    for (const Attack& attack : attacks) {
        if (attack.picture.empty()) {
            continue;
        }
        // Decoded here before the service starts, so the two do not compete for the processor. The
        // picture may also be refused, and then the time is that of the refusal.
        const double cpu = ThreadCpuMs();
        const auto image = DecodeImage(attack.picture.data(), attack.picture.size());
        std::printf("decoding the %s (%zu kB): %.0f ms of processor time%s\n", attack.name,
                    attack.picture.size() / 1024, ThreadCpuMs() - cpu, image ? "" : ", refused");
    }
    std::fflush(stdout);

    const int port = bench::FreePort();
    std::vector<std::string> args = {program, "--listen", "127.0.0.1:" + std::to_string(port)};
    if (!engines.empty()) {
        args.insert(args.end(), {"--engines", engines});
    }
    // Outlives the whole run, so the program is ended on every return below.
    const bench::ChildProcess service(args);
    if (!service.Started()) {
        std::fprintf(stderr, "ovrano-faced-attacks: cannot start %s\n", program.c_str());
        return 1;
    }
    const auto started = Clock::now();
    while (Exchange(port, "127.0.0.1", Get(kHealthPath)).status != 200) {
        if (MsSince(started) > 60'000) {
            std::fprintf(stderr, "ovrano-faced-attacks: the service did not answer within 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Goes with the compare query below, which gives the same word as app_id and app_key.
    const std::string honestBody = bench::DetectionBody(*bytes, "honest");
    // Done before any attack: it proves that the photo holds a face, and its id is what the
    // comparisons ask for.
    const std::string id = FaceId(Exchange(port, "127.0.0.7", Post(honestBody)).body);
    if (id.empty()) {
        std::fprintf(stderr, "ovrano-faced-attacks: no face found in %s\n", photo.c_str());
        return 1;
    }
    // The same id twice, so one kept face is enough for the comparison.
    const std::string compare =
        std::string(kComparePath) + "?app_id=honest&app_key=honest&face_id1=" + id + "&face_id2=" + id;
    // One service goes through all the attacks, so each finds it in the state the one before has
    // left.
    for (const Attack& attack : attacks) {
        Measure(port, attack, honestBody, compare, std::chrono::seconds(seconds));
    }
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}
